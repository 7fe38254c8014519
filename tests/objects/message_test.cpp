// Message zones: their three event lists fired over the frames an object
// crosses them, and their state lines.

#include "Code/objects/classdef.h"
#include "Code/objects/message.h"
#include "game/volume_fixture.h"

#include <string>
#include <vector>

namespace {

// Comparison covers receiver, name and arguments, so matching two lists also checks the order of
// sending.
struct Heard {
    Object_id receiver;
    std::string message;
    std::vector<Msg> args;
    bool operator==(const Heard&) const = default;
};
[[maybe_unused]] void PrintTo(const Heard& h, std::ostream* os)
{
    *os << h.receiver << ":" << h.message << "(";
    for (Msg a : h.args)
        *os << a << " ";
    *os << ")";
}
std::vector<Heard> heard;

// Takes the name from the selector being sent, so one function can stand in for any message
// without arguments.
Msg hear0(Object_id id)
{
    heard.push_back({id, method_selector(current_selector())->name, {}});
    return id;
}
Msg hear1(Object_id id, Msg a)
{
    heard.push_back({id, method_selector(current_selector())->name, {a}});
    return id;
}
// As the player's craft shows a numbered message: it turns the zone off.
Msg display_message(Object_id id, Msg sender, Msg number)
{
    heard.push_back({id, "display_message", {sender, number}});
    // The sender is the zone itself, so it is switched off from inside its own entry list, while
    // update_volumes is still running.
    send_msg0(static_cast<Object_id>(sender), getsym("deactivate"));
    return id;
}

class Message_zones : public Volume_kinds {
protected:
    void SetUp() override
    {
        Volume_kinds::SetUp();
        heard.clear();
        listener = new_class(sizeof(sK_mobile_class), "Hearer", sizeof(sK_mobile), k_mobile_class);
        add_methods(listener, {method("arrived", hear1), method("inside", hear0), method("left", hear1),
                               method("display_message", display_message)});
    }
    // Binds a new listener to a symbol, which is how a zone's text block finds its receivers. The
    // tests call it before they parse the block.
    Object_id named(const char* name)
    {
        Object_id id = new_object(listener);
        getsym(name)->value = make_object_cell(id);
        return id;
    }
    sClass* listener = nullptr;
};

TEST_F(Message_zones, ListsFireOnEntryInsideAndExit)
{
    Object_id door = named("door");
    Object_id lamp = named("lamp");
    // The symbol exists but no object is bound to it; the entry list must pass over it and still
    // reach door and lamp.
    getsym("no_object");
    // The number opening a list sets what its message carries: 0 sends no arguments, 1 sends the
    // zone.
    Object_id zone = volume(message_class, "( :radii 10 10 10 :ON_VOL_ENTRY 1 arrived door no_object lamp )"
                                           " :IN_VOL 0 inside lamp ) :ON_VOL_EXIT 1 left door ) )");
    EXPECT_EQ(volume_of(zone)->vflags, VOL_MESSAGE);
    Object_id o = mobile({50000, 0, 0}, VOL_MESSAGE);
    // Frame by frame: the object's x, then what the zone's lists sent. The
    // receivers of a list hear it in the reverse of the order they were read.
    const struct {
        std::int32_t x;
        std::vector<Heard> want;
    } frames[] = {
        {50000, {}},
        {0, {{lamp, "arrived", {zone}}, {door, "arrived", {zone}}, {lamp, "inside", {}}}},
        {5000, {{lamp, "inside", {}}}},
        {50000, {{door, "left", {zone}}}},
        {50000, {}},
    };
    int n = 0;
    for (const auto& f : frames) {
        heard.clear();
        k_mobile_of(o)->pos.x = f.x;
        update_volumes();
        EXPECT_EQ(heard, f.want) << "frame " << n++;
    }
}

TEST_F(Message_zones, OnlyAnEntryListAndTwoObjectsEnteringTogether)
{
    Object_id door = named("door");
    Object_id zone = volume(message_class, "( :radii 10 10 10 :ON_VOL_ENTRY 1 arrived door ) )");
    Object_id a = mobile({0, 0, 0}, VOL_MESSAGE);
    Object_id b = mobile({100, 0, 0}, VOL_MESSAGE);
    update_volumes();
    // The entry list fires once per object, so two objects entering in one update give two equal
    // messages.
    const std::vector<Heard> twice = {{door, "arrived", {zone}}, {door, "arrived", {zone}}};
    EXPECT_EQ(heard, twice);
    heard.clear();
    // Staying inside and then leaving sends nothing, since this zone has neither an inside list
    // nor an exit list.
    update_volumes();
    k_mobile_of(a)->pos.x = k_mobile_of(b)->pos.x = 90000;
    update_volumes();
    EXPECT_TRUE(heard.empty());
}

TEST_F(Message_zones, DisplayMessageSpeaksOnceAndStateLinesRoundTrip)
{
    Object_id player = named("player");
    // With a leading 2 the message carries the zone and the number after it, here 5.
    Object_id zone = volume(message_class, "( :radii 10 10 10 :ON_VOL_ENTRY 2 5 display_message player ) )");
    Object_id o = mobile({0, 0, 0}, VOL_MESSAGE);
    update_volumes();
    EXPECT_EQ(volume_of(zone)->on, 0);
    k_mobile_of(o)->pos.x = 90000;
    update_volumes();
    // Coming back in would be a second entry, but the zone is off and stays silent.
    k_mobile_of(o)->pos.x = 0;
    update_volumes();
    const std::vector<Heard> once = {{player, "display_message", {zone, 5}}};
    EXPECT_EQ(heard, once);
    expect_round_trip(zone);
    // The loaded zone fires the same list.
    Object_id copy = load_copy(zone);
    // The state was taken while the zone was off, so the copy must be activated before it can
    // fire. The object still stands at x 0, which is an entry for the copy.
    send0(copy, "activate");
    list_push_head(static_cast<std::uintptr_t>(copy), volumes_list);
    heard.clear();
    update_volumes();
    const std::vector<Heard> from_copy = {{player, "display_message", {copy, 5}}};
    EXPECT_EQ(heard, from_copy);
}

}  // namespace
