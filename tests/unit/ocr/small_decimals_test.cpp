// Small decimals read by the recogniser itself: the boxes are as Xft draws
// them (drawn_decimals.h), so these are the reads the table gives.

#include "ocr/ocr_engine.h"

#include "drawn_decimals.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

// A bold "1.2" at 10 to 12 pixels, white on the felt: at the engine's two
// scales the recogniser runs the point into the "1" and reads "12", sure of
// it. Each is read "1.2", sure, and none of them "12" with any trust.
TEST(SmallDecimals, ABoldOnePointTwoAtTenToTwelvePixelsReadsWithItsPoint) {
    auto engine = create_tesseract_engine(VM_TESSDATA_DIR);
    ASSERT_TRUE(engine) << engine.error();
    const struct {
        const char* name;
        GrayImage image;
    } cases[] = {
        {"12 px", test::one_point_two(true)},
        {"10 px", test::one_point_two_10px()},
        {"11 px", test::one_point_two_11px()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = (*engine)->read_amount(test::as_frame(c.image));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->text, "1.2");
        EXPECT_GE(r->confidence, kAmountSureConfidence);
    }
}

}  // namespace
}  // namespace vm
