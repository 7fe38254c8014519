// mklevel: builds a level from its source in tools/levels/: the world file
// ("ZRQPC 5") and the shapes of its rooms and walls with their ".FSI" and
// ".FTI" companions and textures.
//
//   mklevel source.lvl data_folder
//
// A source is lines of words; "#" starts a comment. Units are file units
// (1024 position units), y is up, and positions are world positions.
//
//   world demo1.dat                  the world file, at the top of the data folder
//   network arena1n.dat              the level's network file, when it has one
//   force void                       a texture the level loads into the display
//                                    as it loads (at most 20), written as the
//                                    level's ".sat" list beside the world file
//   folder shapes/levels/Demo        where the shapes go (more folders get copies)
//   room_class GuiRoom               the class of the rooms (Room when not given)
//   wall_class GuiWall               the class of the walls (Wall when not given)
//   tile 8                           how far a texture repeats (8 when not given)
//   texture steel plates 120 130 150 a 64x64 texture: pattern (plates, grid,
//                                    stripes, tiles, rock, glow) and colour
//   room hall box x0 y0 z0 x1 y1 z1 [walls T] [floor T] [ceiling T] [tile N]
//                                    [exclude a,b] [open] [sized]   (a room or an
//                                    Excvol: the rooms inside that box)
//   room yard prism y0 y1 x z x z x z ... [keys]   a convex footprint
//     opening z=40 -4 4 0 6 corridor the hole on the plane z = 40 over the two
//                                    other axes in x, y, z order (here x -4..4,
//                                    y 0..6), into the room named last; the
//                                    other room declares the same opening
//     light lamp1 0 10 0 Lamp        a MovLight with that light profile
//     object <Class> <name> x y z a b c <shape> ( params )
//                                    any object, its block passed as it stands
//     netobject ...                  the same, into the network file (the
//                                    objects only the session's creator loads)
//     wall pillar box x0 y0 z0 x1 y1 z1 [texture T] [class C] [( params )]
//                                    a box with a shape of its own; its block,
//                                    when it has one, passed as it stands
//   end
//
// `corridor` is another word for `room`. `open` leaves out the ceiling and
// makes the room exist in both environments (an open space under the sky).
// `sized` writes the room's box as its far corner and negative sizes
// (":wholeroom") instead of its two corners (":wholeroom2"); the box is the
// same.
// Objects, lights and walls may also stand outside a room block. The first
// texture declared is the default of every surface.
//
// Checks, each refusing the source with "<source>:<line>: <what>" and writing
// nothing: every object inside a room (inside its own room within a room
// block), every opening on a wall of its room and declared the same way by
// the room it leads to, no two rooms sharing space (rooms are tested by their
// boxes; a prism's box is that of its footprint).
#include <cstdio>
#include <string>

#include "tools/lib/level_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mklevel source.lvl data_folder\n");
    return 2;
  }
  tk::Level_build built;
  std::string error;
  if (!tk::build_level(argv[1], argv[2], built, error)) {
    std::fprintf(stderr, "mklevel: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
