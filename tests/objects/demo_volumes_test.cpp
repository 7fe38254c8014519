// The trigger volumes of the demo levels as the game reads them (the lines
// of the world file that place volumes and plain markers, without shapes):
// each kind read, and the training hall's teleport taking a craft to the yard.

#include "Code/objects/transit.h"
#include "Code/objects/visual.h"
#include "game/volume_fixture.h"
#include "World/worldfile.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

class Demo_volumes : public Volume_kinds {
protected:
    // The demo level's header, its volume and marker lines, and its end,
    // written to the scratch folder under the same name.
    void copy_volume_lines(const char* level)
    {
        static const std::set<std::string> kinds = {"Visual", "Transit", "Teleport", "Message", "Wind", "Damping",
                                                    "Booster", "Gravity", "Pgravity", "Netcntl", "K_world"};
        std::ifstream in(std::string(KORV_SOURCE_DIR) + "/data/" + level);
        std::string line, out;
        for (int n = 0; std::getline(in, line); ++n) {
            std::istringstream words(line);
            std::string cls;
            words >> cls;
            if (n == 0 || cls == "Paths" || kinds.count(cls))
                out += line + "\n";
        }
        write(level, out);
    }
};

TEST_F(Demo_volumes, TrainingHallTeleportLeadsToTheYard)
{
    copy_volume_lines("demo1.dat");
    ASSERT_EQ(load_worldfile(path, "demo1.dat", nullptr), 1);
    int visuals = 0, others = 0;
    for (sList_node* n = volumes_list->next; n != volumes_list; n = n->next)
        ++(object_class(static_cast<Object_id>(n->data)) == visual_class ? visuals : others);
    EXPECT_EQ(visuals, 5);  // the bay, the hall, the yard and the pool's two
    EXPECT_GE(others, 4);  // the message zone, the booster, the teleport and the wind
    const sSymbol* pad = getsym("yard_pad");
    ASSERT_EQ(pad->value.tag, CELL_OBJECT);
    const GVector at = instance_of<sBase>(cell_object_id(pad->value))->pos;
    EXPECT_EQ(at.x, 100 * 1024);
    Object_id probe = mobile({-32 * 1024, -4 * 1024, 320 * 1024}, VOL_TRANSIT);
    update_volumes();
    EXPECT_EQ(k_mobile_of(probe)->pos.x, at.x);
    EXPECT_EQ(k_mobile_of(probe)->pos.y, at.y);
    EXPECT_EQ(k_mobile_of(probe)->pos.z, at.z);
}

}  // namespace
