// SPDX-License-Identifier: MIT
// ReCreatReadVarList: grouping, cutting, sorting and merging of the host's
// cyclic variables into block reads.
#include "support/driver_fixture.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using fxtest::DriverTest;

namespace {

ReadVarItem Item(const char *area, int start, int count, const char *text = "")
{
    ReadVarItem item {};
    item.area = QString::fromLatin1(area);
    item.start = start;
    item.count = count;
    item.addrText = QString::fromLatin1(text);
    return item;
}

struct Block {
    std::string area;
    int start;
    int count;
    bool operator==(const Block &o) const
    {
        return area == o.area && start == o.start && count == o.count;
    }
};

void PrintTo(const Block &b, std::ostream *os)
{
    *os << b.area << " " << b.start << " x" << b.count;
}

std::vector<Block> ReadBlocks()
{
    std::vector<Block> out;
    const auto &list = fx::Driver().readVarList;
    for (int i = 0; i < list.size(); ++i)
        out.push_back({list.at(i).area.toStdString(), list.at(i).start, list.at(i).count});
    return out;
}

struct MergeCase {
    const char *name;
    int per;
    std::vector<ReadVarItem> items;
    std::vector<Block> blocks;
};

void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << c.name;
}

class RebuildMerge : public DriverTest, public ::testing::WithParamInterface<MergeCase> { };

}  // namespace

TEST_P(RebuildMerge, GivesTheBlocks)
{
    const MergeCase &c = GetParam();
    info.blockSize = c.per;
    QList<ReadVarItem> items;
    for (const ReadVarItem &i : c.items)
        items.append(i);
    EXPECT_EQ(ReCreatReadVarList(items), static_cast<int>(c.blocks.size()));
    EXPECT_EQ(ReadBlocks(), c.blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildMerge,
    ::testing::Values(
        MergeCase {
            "bit run inside a block", 32, {Item("M", 0, 32), Item("M", 10, 1)}, {{"M", 0, 4}}},
        MergeCase {"bits merge across gaps",
                   32,
                   {Item("X", 0, 1), Item("X", 1, 1), Item("X", 5, 1), Item("X", 20, 1)},
                   {{"X", 0, 3}}},
        MergeCase {"bit span over the limit",
                   32,
                   {Item("M", 0, 1), Item("M", 300, 1)},
                   {{"M", 0, 1}, {"M", 296, 1}}},
        MergeCase {"bit block exactly at the limit",
                   32,
                   {Item("M", 0, 1), Item("M", 255, 1)},
                   {{"M", 0, 32}}},
        MergeCase {"long bit run cut, first piece one byte over",
                   32,
                   {Item("M", 3, 300)},
                   {{"M", 0, 33}, {"M", 256, 6}}},
        MergeCase {
            "words merge across a gap", 32, {Item("D", 0, 1), Item("D", 10, 1)}, {{"D", 0, 11}}},
        MergeCase {"word span over the limit",
                   32,
                   {Item("D", 0, 1), Item("D", 40, 1)},
                   {{"D", 0, 1}, {"D", 40, 1}}},
        MergeCase {"word span at the limit", 4, {Item("D", 0, 1), Item("D", 3, 1)}, {{"D", 0, 4}}},
        MergeCase {"word span one over",
                   4,
                   {Item("D", 0, 1), Item("D", 4, 1)},
                   {{"D", 0, 1}, {"D", 4, 1}}},
        MergeCase {"long word run cut",
                   32,
                   {Item("D", 5, 70)},
                   {{"D", 5, 32}, {"D", 37, 32}, {"D", 69, 6}}},
        MergeCase {
            "word run inside a block", 32, {Item("D", 0, 10), Item("D", 2, 3)}, {{"D", 0, 10}}},
        MergeCase {"D_bit and D merge, named after the first",
                   32,
                   {Item("D", 11, 1), Item("D_bit", 163, 1)},
                   {{"D_bit", 10, 2}}},
        MergeCase {
            "D_bit on bit 15 reads one word more", 32, {Item("D_bit", 175, 1)}, {{"D_bit", 10, 2}}},
        MergeCase {"unsorted input comes out sorted",
                   32,
                   {Item("R", 30, 1), Item("R", 10, 2), Item("R", 100, 1)},
                   {{"R", 10, 21}, {"R", 100, 1}}},
        MergeCase {"groups in fixed order",
                   32,
                   {Item("32CV", 0, 2), Item("CV", 1, 1), Item("C", 0, 1), Item("D", 0, 1),
                    Item("SD", 0, 1), Item("X", 0, 1), Item("TV", 0, 1), Item("R", 0, 1),
                    Item("SM", 0, 1), Item("S", 0, 1), Item("M", 0, 1), Item("T", 0, 1),
                    Item("Y", 0, 1)},
                   {{"X", 0, 1},
                    {"Y", 0, 1},
                    {"M", 0, 1},
                    {"SM", 0, 1},
                    {"S", 0, 1},
                    {"T", 0, 1},
                    {"C", 0, 1},
                    {"D", 0, 1},
                    {"SD", 0, 1},
                    {"R", 0, 1},
                    {"TV", 0, 1},
                    {"CV", 1, 1},
                    {"32CV", 0, 2}}},
        MergeCase {"unknown areas are dropped", 32, {Item("Z", 0, 1), Item("d", 0, 1)}, {}},
        MergeCase {"a variable of no elements reads nothing",
                   32,
                   {Item("X", 0, 0), Item("D", 4, 0), Item("M", 8, -3)},
                   {}},
        // 32-bit counters: count is counters + 1; cut by counters, so that
        // every counter is read at its own number and none past C255.
        MergeCase {"neighbouring counters merge",
                   32,
                   {Item("32CV", 0, 2), Item("32CV", 1, 2)},
                   {{"32CV", 0, 3}}},
        MergeCase {"counters cut to the request size",
                   32,
                   {Item("32CV", 0, 41)},
                   {{"32CV", 0, 32}, {"32CV", 31, 10}}},
        MergeCase {"counters stop at C255", 32, {Item("32CV", 50, 20)}, {{"32CV", 50, 7}}},
        MergeCase {"counters beyond C255 read nothing", 32, {Item("32CV", 56, 2)}, {}},
        MergeCase {"a counter block of no counter reads nothing", 32, {Item("32CV", 3, 1)}, {}}));

TEST_F(DriverTest, RebuildBlocksCarryTheDriversOwnWords)
{
    info.hostParamA = 71;
    info.hostParamB = -72;
    info.defaultStation = 9;
    info.stationPerVar = 1;  // not consulted here
    QList<ReadVarItem> items {Item("D", 0, 1, "D0"), Item("D", 0, 1, "D0b"), Item("D", 1, 1, "D1")};
    items[0].hostValue = 5;
    ASSERT_EQ(ReCreatReadVarList(items), 1);
    const VarInfo &b = d.readVarList.at(0);
    EXPECT_EQ(b.hostCode, 0);
    EXPECT_EQ(b.hostId, -1);
    EXPECT_EQ(b.opKind, 0);
    EXPECT_EQ(b.hostParamA, 71);
    EXPECT_EQ(b.hostParamB, -72);
    EXPECT_EQ(b.station, 9);
    EXPECT_EQ(b.reserved5, 0);
    EXPECT_EQ(b.reserved8, 0);
    EXPECT_EQ(b.reserved12, 0);
    EXPECT_EQ(b.reserved13, 0);
    EXPECT_TRUE(b.data.isEmpty());
    // Equal starts keep their order: the block takes the first one's text.
    EXPECT_EQ(b.addrText, QStringLiteral("D0"));
    EXPECT_EQ(b.count, 2);
}

TEST_F(DriverTest, RebuildReplacesTheListAndResetsThePass)
{
    VarInfo old = fxtest::Var("D", 500, 1);
    AddListReadVar(&old);
    d.successCount = 3;
    info.cycleDone = 1;
    QList<ReadVarItem> items {Item("M", 8, 1)};
    EXPECT_EQ(ReCreatReadVarList(items), 1);
    EXPECT_EQ(ReadBlocks(), (std::vector<Block> {{"M", 8, 1}}));
    EXPECT_EQ(d.successCount, 0);
    EXPECT_EQ(info.cycleDone, 0);
}

TEST_F(DriverTest, RebuildOfOnlyUnknownAreasStillResetsThePass)
{
    d.successCount = 3;
    info.cycleDone = 1;
    QList<ReadVarItem> items {Item("Q", 0, 1)};
    EXPECT_EQ(ReCreatReadVarList(items), 0);
    EXPECT_TRUE(d.readVarList.isEmpty());
    EXPECT_EQ(d.successCount, 0);
    EXPECT_EQ(info.cycleDone, 0);
}

TEST_F(DriverTest, RebuildWithNoItemsEmptiesTheListOnly)
{
    VarInfo old = fxtest::Var("D", 500, 1);
    AddListReadVar(&old);
    d.successCount = 3;
    info.cycleDone = 1;
    QList<ReadVarItem> none;
    EXPECT_EQ(ReCreatReadVarList(none), 0);
    EXPECT_TRUE(d.readVarList.isEmpty());
    EXPECT_EQ(d.successCount, 3);
    EXPECT_EQ(info.cycleDone, 1);
}

TEST_F(DriverTest, RebuildWithoutARequestSizeLeavesAnEmptyList)
{
    for (int per : {0, -1}) {
        VarInfo old = fxtest::Var("D", 500, 1);
        AddListReadVar(&old);
        info.blockSize = per;
        QList<ReadVarItem> items {Item("D", 0, 1), Item("M", 0, 8)};
        EXPECT_EQ(ReCreatReadVarList(items), 0) << "blockSize " << per;
        EXPECT_TRUE(d.readVarList.isEmpty()) << "blockSize " << per;
    }
}

TEST_F(DriverTest, RebuildLeavesTheOtherListsAlone)
{
    VarInfo w = fxtest::Var("D", 1, 1);
    w.data = QByteArray(2, '\0');
    AddListWriteVar(&w, 0);
    VarInfo o = fxtest::Var("D", 2, 1);
    AddListOnceReadVar(&o);
    QList<ReadVarItem> items {Item("D", 0, 1)};
    ReCreatReadVarList(items);
    EXPECT_EQ(d.writeVarList.size(), 1);
    EXPECT_EQ(d.onceReadVarList.size(), 1);
}

// The host's list is copied and left as it was; a request in flight when
// the list is rebuilt is still answered and decoded, and its end turns the
// new list by one block, as the end of any cyclic read does.
TEST_F(DriverTest, RebuildKeepsTheHostsListAndTheRequestInFlight)
{
    QList<ReadVarItem> first {Item("D", 0, 1)};
    ASSERT_EQ(ReCreatReadVarList(first), 1);
    FrameInfo *request = ComCommunication();
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->item.start, 0);

    QList<ReadVarItem> second {Item("D", 100, 1, "D100"), Item("D", 500, 1, "D500")};
    EXPECT_EQ(ReCreatReadVarList(second), 2);
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second.at(0).start, 100);
    EXPECT_EQ(second.at(0).count, 1);
    EXPECT_EQ(second.at(0).addrText, QStringLiteral("D100"));
    EXPECT_EQ(second.at(1).start, 500);

    // STX "3412" ETX and the sum of the digits and ETX, 0xCD.
    QByteArray reply("\x02"
                     "3412"
                     "\x03"
                     "CD");
    EXPECT_EQ(DataCom(&reply), 1);
    QByteArray value;
    GetRegisterData(QStringLiteral("D"), 0, 0, value, 1);
    EXPECT_EQ(value, QByteArray("\x34\x12"));
    EXPECT_EQ(ReadBlocks(), (std::vector<Block> {{"D", 500, 1}, {"D", 100, 1}}));
}

// The D group, built literally: bubble the smallest start down with the
// exchange sort (equal starts never swap), then merge.
namespace {

std::vector<Block> ExchangeSortMergeOfDGroup(const std::vector<ReadVarItem> &items, int per)
{
    struct Entry {
        std::string area;
        int start;
        int count;
    };
    std::vector<Entry> group;
    for (const ReadVarItem &i : items) {
        const std::string area = i.area.toStdString();
        if (area == "D_bit") {
            const int s = i.start / 16;
            const int c = (i.count + i.start % 16) / 16 + 1;
            for (int k = 0; k * per < c; ++k)
                group.push_back({area, s + k * per, std::min(per, c - k * per)});
        } else {
            for (int k = 0; k * per < i.count; ++k)
                group.push_back({area, i.start + k * per, std::min(per, i.count - k * per)});
        }
    }
    const int n = static_cast<int>(group.size());
    for (int j = 1; j < n; ++j)
        for (int i = n - 1; i >= j; --i)
            if (group[i].start < group[i - 1].start)
                std::swap(group[i], group[i - 1]);
    std::vector<Block> out;
    for (const Entry &e : group) {
        if (!out.empty()) {
            Block &b = out.back();
            if (e.start + e.count <= b.start + b.count)
                continue;
            if (e.start + e.count - b.start <= per) {
                b.count = e.start + e.count - b.start;
                continue;
            }
        }
        out.push_back({e.area, e.start, e.count});
    }
    return out;
}

}  // namespace

// A count is clipped to what the image holds of the area before anything is
// cut: a huge one lists no more blocks than the area needs, and what lies
// wholly outside lists none.
TEST_F(DriverTest, RebuildReadsOnlyInsideTheArea)
{
    struct Case {
        ReadVarItem item;
        std::vector<Block> first;  // the first blocks, at most two
        int blocks;
    };
    const int top = std::numeric_limits<int>::max();
    const Case cases[] = {
        {Item("D", 0, top), {{"D", 0, 32}, {"D", 32, 32}}, 250},
        {Item("D", 0, 100000), {{"D", 0, 32}, {"D", 32, 32}}, 250},
        {Item("M", 0, 100000), {{"M", 0, 32}, {"M", 256, 32}}, 32},
        {Item("R", 32760, 100), {{"R", 32760, 8}}, 1},
        {Item("D", -10, 20), {{"D", 0, 10}}, 1},
        // The word count keeps its extra word; the request stops at D7999.
        {Item("D_bit", 127990, 100), {{"D_bit", 7999, 2}}, 1},
        {Item("D", 9000, 5), {}, 0},
        {Item("R", top, 1), {}, 0},
    };
    for (const Case &c : cases) {
        QList<ReadVarItem> items {c.item};
        const std::string name = c.item.area.toStdString() + " " + std::to_string(c.item.start)
                                 + " x" + std::to_string(c.item.count);
        EXPECT_EQ(ReCreatReadVarList(items), c.blocks) << name;
        std::vector<Block> first = ReadBlocks();
        first.resize(std::min(first.size(), c.first.size()));
        EXPECT_EQ(first, c.first) << name;
    }
}

TEST_F(DriverTest, RebuildOrdersEqualStartsLikeTheExchangeSort)
{
    std::mt19937 random(20261222);
    for (int round = 0; round < 200; ++round) {
        const int per = 1 + static_cast<int>(random() % 8);
        info.blockSize = per;
        std::vector<ReadVarItem> items;
        QList<ReadVarItem> list;
        const int n = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) {
            // Few distinct starts, so that many are equal; the area of the
            // first one decides the block's name.
            const bool bits = random() % 2 == 0;
            const int word = static_cast<int>(random() % 12);
            const ReadVarItem item = bits ? Item("D_bit",
                                                 word * 16 + static_cast<int>(random() % 16),
                                                 1 + static_cast<int>(random() % 20))
                                          : Item("D", word, 1 + static_cast<int>(random() % 10));
            items.push_back(item);
            list.append(item);
        }
        ReCreatReadVarList(list);
        ASSERT_EQ(ReadBlocks(), ExchangeSortMergeOfDGroup(items, per)) << "round " << round;
    }
}
