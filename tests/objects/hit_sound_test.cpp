// The sound of a hit on the player's craft follows what hit it: a blast, a
// projectile by its weapon kind, anything else one of the six at random.

#include "game/armed_craft_fixture.h"

#include "Code/objects/objsound.h"
#include "Code/objects/sounds.h"

#include <set>
#include <string>

namespace {

class Hit_sounds : public Armed_craft {
protected:
    // The sample names of the sounds now attached to the craft.
    static std::set<std::string> sounds_on(Object_id craft)
    {
        std::set<std::string> out;
        for (sList_node* n = object_sounds_list->next; n != object_sounds_list; n = n->next)
            if (const sObjSound* s = objsound_of(static_cast<Object_id>(n->data)); s && s->owner == craft)
                out.insert(get_sound_name(s->sound));
        return out;
    }
    // A hit of 10 from the attacker on a fresh craft; the sounds it left.
    std::set<std::string> hit_by(Object_id attacker)
    {
        const Object_id craft = player_at({0, 0, 0});
        send_msg2(craft, engine_sel.hit, attacker, 10);
        std::set<std::string> heard = sounds_on(craft);
        send_msg0(craft, engine_sel.kill);
        world_flush_queues();
        return heard;
    }
    Object_id projectile(sClass* cls, std::int32_t kind)
    {
        const Object_id id = new_object(cls);
        project_of(id)->kind = kind;
        return id;
    }
};

TEST_F(Hit_sounds, AProjectileSoundsByItsKindAndABlastByItsOwn)
{
    const struct {
        std::int32_t kind;
        const char* sound;
    } cases[] = {
        {1, "Phohit.wav"},   {8, "Phohit.wav"},  {2, "Bombhit.wav"},  {5, "Bombhit.wav"},  {9, "Bombhit.wav"},
        {11, "Bombhit.wav"}, {4, "Bombhit2.wav"}, {3, "Rockhit.wav"}, {7, "Rockhit.wav"}, {10, "Rockhit.wav"},
        {12, "Rockhit.wav"}, {14, "Rockhit.wav"}, {13, "phsl0.wav"},  {16, "phsl0.wav"},  {17, "phsl0.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hit_by(projectile(project_class, c.kind)), std::set<std::string>{c.sound}) << c.kind;
    // A homing missile is a projectile too; a blast sounds as one whatever its kind.
    EXPECT_EQ(hit_by(projectile(homing_class, 17)), std::set<std::string>{"phsl0.wav"});
    EXPECT_EQ(hit_by(projectile(blast_class, 3)), std::set<std::string>{"blast.wav"});
}

TEST_F(Hit_sounds, OtherKindsAndOtherHittersSoundAtRandom)
{
    const std::set<std::string> six{"blast.wav", "Bombhit.wav", "Bombhit2.wav", "Phohit.wav", "Rockhit.wav",
                                    "phsl0.wav"};
    std::set<std::string> heard;
    for (int i = 0; i < 40; ++i)
        for (const Object_id attacker : {projectile(project_class, 0), projectile(project_class, 6), Object_id{0}}) {
            const std::set<std::string> one = hit_by(attacker);
            ASSERT_EQ(one.size(), 1u);
            EXPECT_TRUE(six.count(*one.begin())) << *one.begin();
            heard.insert(one.begin(), one.end());
        }
    EXPECT_GT(heard.size(), 2u) << "the choice varies";
}

}  // namespace
