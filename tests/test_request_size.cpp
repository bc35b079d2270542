// SPDX-License-Identifier: MIT
// Whatever blockSize says, no request carries a byte count that its two hex
// digits cannot hold: the read lists, the one-shot list and SetRegisterData
// cut their blocks and records to what one request can carry.
#include "core/driver.h"
#include "protocol/builders.h"
#include "protocol/devicemap.h"
#include "support/driver_fixture.h"
#include "test_replies_support.h"
#include "vars/image.h"

#include <ostream>
#include <string>

using fxtest::DriverTest;

namespace {

// The byte count the frame announces (indices 8 and 9).
int CountField(const QByteArray &frame)
{
    return frame.mid(8, 2).toInt(nullptr, 16);
}

// Every block of a read list is no longer than one request carries, and
// each of its frames announces the byte count its reply carries.
template <typename List>
void ExpectReadFramesSayTheirBytes(const List &list, const std::string &what)
{
    ASSERT_FALSE(list.isEmpty()) << what;
    for (int i = 0; i < list.size(); ++i) {
        const fx::Area area = fx::AreaFromName(list.at(i).area);
        EXPECT_LE(list.at(i).count, fx::ReadCountLimit(area)) << what << ", block " << i;
        const fx::ExchangeFrames frames = fx::MakeReadFrames(list.at(i), area,
                                                             fx::ImageElements(area));
        for (int f = 0; f < frames.count; ++f) {
            const FrameInfo &frame = frames.frames[f];
            EXPECT_EQ(2 * CountField(frame.request), frame.dataChars)
                << what << ", block " << i << " start " << list.at(i).start << " count "
                << list.at(i).count;
        }
    }
}

struct SizeCase {
    const char *area;
    int count;  // in the units of ReadVarItem and SetRegisterData
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.area << " count " << c.count;
}

class RequestSize : public DriverTest,
                    public ::testing::WithParamInterface<std::tuple<SizeCase, int>> {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        info.blockSize = std::get<1>(GetParam());
    }
    const SizeCase &Case() const { return std::get<0>(GetParam()); }
    std::string What() const
    {
        return std::string(Case().area) + " count " + std::to_string(Case().count) + ", blockSize "
               + std::to_string(info.blockSize);
    }
};

}  // namespace

TEST_P(RequestSize, CyclicBlocksFitTheirByteCount)
{
    ReadVarItem item {};
    item.area = QString::fromLatin1(Case().area);
    item.start = 0;
    item.count = Case().count;
    QList<ReadVarItem> items {item};
    // Starting inside a byte makes a bit block one byte longer than its size.
    item.start = 3;
    items.append(item);
    ASSERT_GT(ReCreatReadVarList(items), 0);
    ExpectReadFramesSayTheirBytes(d.readVarList, What());
}

TEST_P(RequestSize, OneShotBlocksFitTheirByteCount)
{
    VarInfo v = fxtest::Var(Case().area, 0, Case().count);
    ASSERT_GT(AddListOnceReadVar(&v), 0);
    ExpectReadFramesSayTheirBytes(d.onceReadVarList, What());
}

TEST_P(RequestSize, WriteRecordsFitTheirByteCount)
{
    const QByteArray values(4 * Case().count, '\x01');
    ASSERT_GT(SetRegisterData(QString::fromLatin1(Case().area), 0, 0, values, Case().count), 0);
    for (int i = 0; i < d.writeVarList.size(); ++i) {
        EXPECT_LE(d.writeVarList.at(i).count, fx::kMaxWriteWords) << What() << ", record " << i;
        const VarInfo &record = d.writeVarList.at(i);
        const fx::ExchangeFrames frames =
            fx::MakeWriteFrames(record, fx::AreaFromName(record.area)).exchange;
        for (int f = 0; f < frames.count; ++f) {
            const QByteArray &frame = frames.frames[f].request;
            // Forces carry no byte count; a word write's data follow it.
            if (frame.at(2) == '1') {
                EXPECT_EQ(2 * CountField(frame), frame.size() - 13) << What() << ", record " << i;
            }
        }
        ASSERT_GT(frames.count, 0) << What() << ", record " << i << " sends nothing";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Areas, RequestSize,
    ::testing::Combine(::testing::Values(SizeCase{"D", 600}, SizeCase{"R", 1000}, SizeCase{"SD", 256},
                                         SizeCase{"TV", 256}, SizeCase{"CV", 200}, SizeCase{"32CV", 112},
                                         SizeCase{"D_bit", 6000}, SizeCase{"M", 3000}, SizeCase{"S", 1000}),
                       ::testing::Values(127, 128, 200, 255, 256, 1000)));
// clang-format on

// 300 words at D2000 with blockSize 128: three records, none of more than
// 127 words, and the first frame's byte count is FE (it was 00, the low bits
// of 256).
TEST_F(DriverTest, LongWriteIsCutToWhatOneFrameCarries)
{
    info.blockSize = 128;
    ASSERT_EQ(SetRegisterData(QStringLiteral("D"), 2000, 0, QByteArray(600, '\x22'), 300), 3);
    ASSERT_EQ(d.writeVarList.size(), 3);
    const int starts[] = {2000, 2127, 2254};
    const int counts[] = {127, 127, 46};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.writeVarList.at(i).start, starts[i]);
        EXPECT_EQ(d.writeVarList.at(i).count, counts[i]);
    }
    FrameInfo *first = ComCommunication();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->request.left(10), QByteArray("\x02"
                                                  "E104FA0FE"));
}
