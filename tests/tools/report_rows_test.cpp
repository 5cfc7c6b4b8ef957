// The report's rows, linked in: keys of the five streams joined by time into
// frames, render frame numbers, and the table and CSV those rows print as.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "model/outcome.h"
#include "output/report.h"

namespace tools_test {
namespace {

using camlift_host::CameraResult;
using camlift_host::Format;
using camlift_host::FrameRow;
using camlift_host::Key;
using camlift_host::KeyValue;
using camlift_host::Outcome;

// The module keys footage index i at time value 1000 i, scale 24000 (24 fps).
Key KeyAt(int index, KeyValue value) { return Key{index * 1000, 24000, index / 24.0, value}; }

// Three frames, render numbers 1001, none (a name without one) and 1003;
// frame 1 lost its Z rotation key, so the streams do not share their times.
Outcome ThreeFrames() {
    Outcome o;
    o.handled = o.enabled = true;
    // Indexed by footage frame; the empty entry stands for a name that gives no number.
    o.render_frames = {1001, std::nullopt, 1003};
    CameraResult cam;
    cam.name = "RPF Camera";
    for (int i = 0; i < 3; ++i) {
        cam.position.push_back(KeyAt(i, {0.5 * i, -2.0, -10.0}));
        cam.scale.push_back(KeyAt(i, {100.0, 100.0, 100.0}));
        cam.x_rotation.push_back(KeyAt(i, {-8.0 - i}));
        cam.y_rotation.push_back(KeyAt(i, {0.25}));
        // Without this key, z_rotation[1] belongs to frame 2. Joining the streams by position
        // instead of time would put -178 on frame 1 and leave frame 2 empty.
        if (i != 1) cam.z_rotation.push_back(KeyAt(i, {-180.0 + i}));
    }
    o.camera = cam;
    return o;
}

// All three rows must survive the lost key, since the other streams still have one at that time.
// Row 1 has no render number and takes its index, 1.
TEST(ReportRows, JoinStreamsByTimeAndNumberFramesFromTheFootage) {
    const std::vector<FrameRow> rows = camlift_host::FrameRows(ThreeFrames());
    ASSERT_EQ(rows.size(), 3u);
    const long render[] = {1001, 1, 1003};  // the index where the name gives no number
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].frame, static_cast<long>(i));
        EXPECT_EQ(rows[i].render_frame, render[i]);
        // Checked with ASSERT because the next lines dereference both.
        ASSERT_TRUE(rows[i].position && rows[i].x_rotation);
        EXPECT_EQ((*rows[i].position)[0], 0.5 * static_cast<double>(i));
        EXPECT_EQ(*rows[i].x_rotation, -8.0 - static_cast<double>(i));
    }
    EXPECT_FALSE(rows[1].z_rotation);
    // Frame 2's own key, -180 + 2, has to stay on frame 2.
    EXPECT_EQ(*rows[2].z_rotation, -178.0);
}

// Putting the lost key back makes the times of all five streams equal, and the rows must come out
// as they do when joined. FrameSpanOf has to agree with FrameRows on the count and on the first
// and last frame.
TEST(ReportRows, SharedTimesGiveTheSameRowsAsJoined) {
    Outcome shared = ThreeFrames();
    // Inserted at position 1 to keep the stream in time order.
    shared.camera->z_rotation.insert(shared.camera->z_rotation.begin() + 1, KeyAt(1, {-179.0}));
    const std::vector<FrameRow> rows = camlift_host::FrameRows(shared);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[1].z_rotation, -179.0);
    EXPECT_EQ(rows[2].render_frame, 1003);
    const camlift_host::FrameSpan span = camlift_host::FrameSpanOf(shared);
    EXPECT_EQ(span.rows, 3u);
    EXPECT_EQ(span.first.render_frame, 1001);
    EXPECT_EQ(span.last.frame, 2);
}

// Seconds are written with just enough digits to read back as the same double, so 1/24 gives
// 0.041666666666666664. Row 1 ends in a comma: its rot_z cell is empty, but the column count stays
// the same.
TEST(ReportRows, CsvHoldsShortestNumbersAndEmptyCellsForMissingKeys) {
    std::ostringstream out;
    camlift_host::WriteReport(out, ThreeFrames(), Format::Csv);
    EXPECT_EQ(out.str(), "frame,render_frame,seconds,pos_x,pos_y,pos_z,scale_x,scale_y,scale_z,rot_x,rot_y,rot_z\n"
                         "0,1001,0,0,-2,-10,100,100,100,-8,0.25,-180\n"
                         "1,1,0.041666666666666664,0.5,-2,-10,100,100,100,-9,0.25,\n"
                         "2,1003,0.08333333333333333,1,-2,-10,100,100,100,-10,0.25,-178\n");
}

// The limit of 2 leaves the third frame to the closing count. Column widths come from the header
// and the printed rows only: rot_x is seven wide for -8.0000, although the row left out holds
// -10.0000, which would need eight. The missing key is a right-aligned dash.
TEST(ReportRows, TableAlignsColumnsAndMarksMissingKeys) {
    std::ostringstream out;
    camlift_host::WriteTable(out, ThreeFrames(), 2);
    EXPECT_EQ(out.str(),
              "frame  render_frame  seconds   pos_x    pos_y     pos_z  scale_x  scale_y  scale_z    rot_x   rot_y"
              "      rot_z\n"
              "    0          1001    0.000  0.0000  -2.0000  -10.0000  100.000  100.000  100.000  -8.0000  0.2500"
              "  -180.0000\n"
              "    1             1    0.042  0.5000  -2.0000  -10.0000  100.000  100.000  100.000  -9.0000  0.2500"
              "          -\n"
              "... 1 more keyed frames\n");
}

// Render numbers are still present here, yet without a camera neither output has any rows.
TEST(ReportRows, NoCameraIsSaidInTheTableAndLeavesTheCsvHeaderOnly) {
    Outcome none = ThreeFrames();
    none.camera.reset();
    std::ostringstream table, csv;
    camlift_host::WriteTable(table, none);
    camlift_host::WriteReport(csv, none, Format::Csv);
    EXPECT_EQ(table.str(), "No camera layer was built.\n");
    EXPECT_EQ(csv.str(), "frame,render_frame,seconds,pos_x,pos_y,pos_z,scale_x,scale_y,scale_z,rot_x,rot_y,rot_z\n");
}

}  // namespace
}  // namespace tools_test
