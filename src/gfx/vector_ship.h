// The ship's outline and the star that marks the selected menu row, and the
// drawing of the ship: the outline turned to the ship's heading, centred on
// its 16 × 16 box, with a small red cross at the centre.
#pragma once

#include "gfx/polygon.h"

constexpr int kShipVertices = 9;
constexpr int kMenuStarVertices = 8;

// The ship model: nose along +x at heading 0; vertex 3 is the exhaust
// point.  Its vertices are never changed.
extern Polygon2D shipPolygon;
// The menu star; its users set its origin and turn its vertices in place
// every frame, so it spins.
extern Polygon2D menuStarPolygon;

// The ship outline as last drawn: origin at the ship's centre, vertices
// turned to its heading, colour shipColour.  The flight model reads the
// exhaust point from here.
extern Polygon2D CopyShip;
extern Vertex2D CopyVList[kShipVertices];

// Sets up both models; the star's colour is black in the format of
// screenBufferH.  Called once at start-up.
void Init_Vector_Shapes();

// Draws the ship into screenBufferH and leaves its outline in CopyShip and
// CopyVList.
void HostDrawVectorShip();
// Only leaves the outline in CopyShip and CopyVList, drawing nothing: what
// the flight model reads back from a drawn frame.
void HostPlaceVectorShip();

// Draws the menu star centred at (80, y) and turns it by 8 steps, so it
// spins a full turn every 128 drawn frames.  Its angle carries over from
// frame to frame and from one menu to the next.
void HostDrawMenuStar(int y);
