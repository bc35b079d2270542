#!/usr/bin/env python3
"""Writes the starting inputs of fuzz_exchange into seeds/exchange: a few host
sequences a panel runtime makes, encoded the way libFuzzer's
FuzzedDataProvider takes them apart (integers from the end of the input,
byte strings from its front). Run it again after the harness changes how it
reads its input."""
import os
import struct

OPS = {'settings': 0, 'read': 1, 'rebuild': 2, 'once': 3, 'set': 4, 'write': 5, 'get': 6,
       'exchange': 7}
AREAS = ["X", "Y", "M", "SM", "S", "T", "C", "D", "D_bit", "SD", "R", "TV", "CV", "32CV",
         "Z", "d"]
GOOD, DAMAGED, ARBITRARY, EMPTY = 0, 5, 6, 7
FLIP, TRUNCATE, INSERT, NAK, LOWER = range(5)


class Input:
    def __init__(self):
        self.tail = []      # integer bytes in the order they are taken
        self.front = b''

    def int_in(self, lo, hi, v):
        r, x = hi - lo, v - lo
        assert 0 <= x <= r
        n = 0
        while n < 8 and (r >> (8 * n)) > 0:
            n += 1
        for i in reversed(range(n)):
            self.tail.append((x >> (8 * i)) & 0xFF)

    def boolean(self, b):
        self.tail.append(1 if b else 0)

    def u32(self, v):
        self.int_in(0, 0xFFFFFFFF, v)

    def i32(self, v):
        self.int_in(-2**31, 2**31 - 1, v)

    def data(self, b):
        self.front += b

    def bytes(self):
        return self.front + bytes(reversed(self.tail))


class Sequence(Input):
    def __init__(self, seed=7, block=32, retries=2, controller=True):
        super().__init__()
        self.u32(seed)
        self.settings(block, retries, controller, first=True)

    def settings(self, block=32, retries=2, controller=True, first=False):
        if not first:
            self.int_in(0, 9, OPS['settings'])
        self.int_in(0, 255, block)
        self.int_in(0, 3, retries)
        self.boolean(controller)
        self.int_in(0, 1, 0)
        self.int_in(0, 3, 1)

    def area(self, name):
        self.int_in(0, 15, AREAS.index(name))

    def start(self, v):
        self.int_in(0, 4, 4)
        self.i32(v)

    def values(self, most, b, bits=False):
        self.int_in(0, most, len(b))
        self.data(b)
        self.boolean(bits)

    def set(self, name, address, count, b):
        self.int_in(0, 9, OPS['set'])
        self.area(name)
        self.start(address)
        self.int_in(0, 255, count)
        self.values(2 * count + 4, b)
        self.int_in(0, 3, 0)

    def write(self, name, start, count, b, code=3):
        self.int_in(0, 9, OPS['write'])
        self.area(name)
        self.start(start)
        self.int_in(0, 255, count)
        self.int_in(-2, 13, code)
        self.values(2 * count + 2, b)

    def once(self, name, start, count, code=5):
        self.int_in(0, 9, OPS['once'])
        self.area(name)
        self.start(start)
        self.int_in(0, 255, count)
        self.int_in(-2, 13, code)
        self.int_in(0, 3, 0)

    def rebuild(self, items):
        self.int_in(0, 9, OPS['rebuild'])
        self.int_in(0, 8, len(items))
        for name, start, count in items:
            self.area(name)
            self.start(start)
            self.int_in(0, 255, count)

    def exchange(self, replies):
        """replies: per turn GOOD, EMPTY, (DAMAGED, kind) or (ARBITRARY, bytes)."""
        self.int_in(0, 9, OPS['exchange'])
        self.int_in(1, 8, len(replies))
        for r in replies:
            if r in (GOOD, EMPTY):
                self.int_in(0, 7, r)
            elif r[0] == ARBITRARY:
                self.int_in(0, 7, ARBITRARY)
                self.int_in(0, 600, len(r[1]))
                self.data(r[1])
            else:
                # Damage at index 0 of a one-byte acknowledge takes no byte.
                self.int_in(0, 7, DAMAGED)
                self.int_in(0, 4, r[1])


def seeds():
    s = {}
    q = Sequence()
    q.rebuild([("D", 100, 4), ("M", 0, 16), ("X", 0, 8), ("SD", 250, 10), ("32CV", 0, 4),
               ("D_bit", 163, 2), ("R", 32760, 8), ("TV", 0, 3)])
    q.exchange([GOOD] * 8)
    q.exchange([GOOD, EMPTY, (DAMAGED, FLIP), GOOD, (DAMAGED, LOWER), GOOD, GOOD, GOOD])
    s['cyclic_reads'] = q.bytes()

    q = Sequence(retries=2)
    q.set("D", 0, 1, b'\x01\x00')
    q.set("D", 1, 1, b'\x02\x00')
    q.exchange([(DAMAGED, NAK)] * 3 + [GOOD])
    s['write_given_up_then_next_acknowledged'] = q.bytes()

    q = Sequence(block=128)
    q.set("D", 2000, 200, bytes(range(200)) * 2)
    q.exchange([GOOD] * 8)
    s['long_word_write'] = q.bytes()

    q = Sequence(block=200)
    q.once("R", 32747, 28)
    q.once("M", 7990, 40)
    q.once("SD", 200, 100)
    q.exchange([GOOD] * 8)
    s['once_reads_at_area_ends'] = q.bytes()

    q = Sequence(retries=0)
    q.write("Y", 5, 1, b'\x01')
    q.write("D_bit", 163, 1, b'\x01')
    q.write("32CV", 1, 2, b'\x78\x56\x34\x12')
    q.set("M", 100, 3, b'\x01\x00')
    q.set("D_bit", 175, 2, b'\x01\x01')
    q.exchange([GOOD, (DAMAGED, TRUNCATE), GOOD, GOOD, (ARBITRARY, b'\x06'), GOOD, GOOD, GOOD])
    s['writes_of_every_kind'] = q.bytes()

    q = Sequence(controller=False)
    q.set("X", 0, 8, b'\x01' * 8)
    q.settings(controller=True)
    q.set("32CV", 55, 4, b'\xff' * 8)
    q.set("SD", 254, 4, b'\x11\x22\x33\x44\x55\x66\x77\x88')
    q.exchange([EMPTY, EMPTY, EMPTY, GOOD, GOOD, GOOD])
    s['local_then_controller_writes'] = q.bytes()
    return s


if __name__ == '__main__':
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'exchange')
    os.makedirs(out, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
