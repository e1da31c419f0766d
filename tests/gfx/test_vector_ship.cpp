// The ship outline turned to its heading, the centre cross, and the models.

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <vector>

#include "core/fixed.h"
#include "core/screen.h"
#include "core/state.h"
#include "gfx/vector_ship.h"
#include "ship/ship.h"
#include "support.h"

namespace {

class VectorShipTest : public ::testing::Test {
protected:
    // First, so the globals go back after the scratch screen is gone.
    testing_support::SavedGlobals saved;

    void SetUp() override {
        Build_Sin_Cos_Tables();
        Init_Vector_Shapes();
        RGBColour_range[0] = 0xF800;
        GlobalState.shipColour = 0x07E0;
        Clear();
        PlaceShip(80, 200, 768);
    }
    void PlaceShip(int x, int y, int heading) {
        Create_BOB(&ship, x, y, 16, 16, 32, 18);
        ship.heading = heading;
    }
    void Clear() { std::memset(screen.surface->pixels, 0, (size_t)screen.surface->pitch * screen.surface->h); }
    uint16_t At(int x, int y) const {
        return ((const uint16_t*)((const uint8_t*)screen.surface->pixels + y * screen.surface->pitch))[x];
    }
    std::vector<uint16_t> Picture() const {
        const uint16_t* p = (const uint16_t*)screen.surface->pixels;
        return std::vector<uint16_t>(p, p + 320 * 240);
    }

    testing_support::ScratchScreen screen;
};

TEST_F(VectorShipTest, ModelsAreSetUp) {
    EXPECT_EQ(shipPolygon.state, 1);
    EXPECT_EQ(shipPolygon.vertexCount, 9);
    EXPECT_EQ(shipPolygon.vertexList[3].x, -2.0f);  // the exhaust point
    EXPECT_EQ(shipPolygon.vertexList[3].y, 0.0f);
    EXPECT_EQ(menuStarPolygon.state, 1);
    EXPECT_EQ(menuStarPolygon.vertexCount, 8);
    EXPECT_EQ(menuStarPolygon.vertexList[2].x, 8.0f);
    EXPECT_EQ(menuStarPolygon.colour, SDL_MapRGBA(screen.surface->format, 0, 0, 0, 255) & 0xFFFF);
}

TEST_F(VectorShipTest, NoseUpOutlineAroundTheBoxCentre) {
    HostDrawVectorShip();
    EXPECT_EQ(CopyShip.x0, 88);
    EXPECT_EQ(CopyShip.y0, 208);
    EXPECT_EQ(CopyShip.colour, 0x07E0u);
    EXPECT_EQ(CopyShip.vertexList, CopyVList);
    struct Expect {
        int vertex, x, y;
    };
    // Nose up, wing tips below either side, exhaust point below the centre.
    for (const Expect& e : {Expect{0, 88, 202}, Expect{1, 94, 214}, Expect{8, 82, 214}, Expect{3, 88, 210}}) {
        SCOPED_TRACE(e.vertex);
        EXPECT_EQ(polygonPoints[e.vertex].x, e.x);
        EXPECT_EQ(polygonPoints[e.vertex].y, e.y);
        EXPECT_EQ((int)((float)CopyShip.x0 + CopyVList[e.vertex].x), e.x);
        EXPECT_EQ((int)((float)CopyShip.y0 + CopyVList[e.vertex].y), e.y);
    }
    EXPECT_EQ(At(88, 202), 0x07E0);
    EXPECT_EQ(At(94, 214), 0x07E0);
    EXPECT_EQ(At(82, 214), 0x07E0);
}

TEST_F(VectorShipTest, HeadingZeroPointsRight) {
    PlaceShip(80, 200, 0);
    HostDrawVectorShip();
    EXPECT_EQ(polygonPoints[0].x, 94);
    EXPECT_EQ(polygonPoints[0].y, 208);
    EXPECT_EQ(At(94, 208), 0x07E0);
}

TEST_F(VectorShipTest, CentreCrossIsRedOverTheOutline) {
    HostDrawVectorShip();
    for (auto [x, y] : {std::pair{88, 208}, {89, 208}, {88, 209}, {87, 208}, {88, 207}})
        EXPECT_EQ(At(x, y), 0xF800) << x << "," << y;
    EXPECT_EQ(At(89, 209), 0);
    EXPECT_EQ(At(88, 210), 0x07E0);  // the spike to the centre is outline
}

TEST_F(VectorShipTest, DrawingTwiceGivesTheSamePicture) {
    PlaceShip(140, 150, 300);
    HostDrawVectorShip();
    std::vector<uint16_t> first = Picture();
    Clear();
    HostDrawVectorShip();
    EXPECT_TRUE(Picture() == first);
    EXPECT_EQ(shipPolygon.vertexList[0].x, 6.0f);  // the model itself never turns
    EXPECT_EQ(shipPolygon.vertexList[0].y, 0.0f);
    EXPECT_EQ(shipPolygon.x0, 0);
}

TEST_F(VectorShipTest, CrossAtTheSideWallsWrapsIntoTheNeighbouringRow) {
    // Centre at column 320, row 232: the pixels right of the last column
    // land at the start of the next row.
    PlaceShip(312, 224, 768);
    HostDrawVectorShip();
    EXPECT_EQ(At(0, 233), 0xF800);  // (320, 232)
    EXPECT_EQ(At(1, 233), 0xF800);  // (321, 232)
    EXPECT_EQ(At(319, 232), 0xF800);
    EXPECT_EQ(At(0, 234), 0xF800);  // (320, 233)
    EXPECT_EQ(At(0, 232), 0xF800);  // (320, 231)

    // Centre at column 0: the pixel left of it is the last of the row above.
    Clear();
    PlaceShip(-8, 100, 768);
    HostDrawVectorShip();
    EXPECT_EQ(At(319, 107), 0xF800);  // (-1, 108)
    EXPECT_EQ(At(0, 108), 0xF800);
}

TEST_F(VectorShipTest, CrossNeverWritesOutsideTheScreen) {
    // Far outside the flight model's range: the pixels that would fall off
    // the pixel array are dropped; the one on the last row is kept.
    PlaceShip(312, 231, 768);  // centre (320, 239)
    HostDrawVectorShip();
    EXPECT_EQ(At(319, 239), 0xF800);
    EXPECT_EQ(At(0, 239), 0xF800);  // (320, 238)
    PlaceShip(-8, -8, 768);  // centre (0, 0)
    HostDrawVectorShip();
    EXPECT_EQ(At(0, 0), 0xF800);
    EXPECT_EQ(At(1, 0), 0xF800);
}

}  // namespace
