/*
 * Checks message sending between objects: which method a send runs, what a send that cannot be
 * made answers, and how classes inherit, copy and declare methods. Several methods here add known
 * amounts to their answers, so a result shows the route it took, and some also log to a shared
 * list. The fixture declares methods on the root class before deriving the child, which inherits
 * them by copying. Two tests stand outside the fixture: one reads the written class list, the
 * other expects the process to end.
 */
#include "World/object_system_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Log of the methods run, in order. It outlives a single test, so the fixture empties it.
std::vector<std::string> calls;

Msg parent_draw(Object_id) { calls.push_back("parent draw"); return 10; }
Msg child_draw(Object_id id)
{
    calls.push_back("child draw");
    // A nested send of another message leaves the current selector as it was.
    send_msg1(id, getsym("hit"), 3);
    // A resend names no selector: it goes on with the message being handled, so draw must be
    // current again after the nested hit. The parent's 10 plus 1 makes 11.
    return resend_msg_to_class0(find_class("Root"), id) + 1;
}
Msg root_hit(Object_id, Msg damage) { calls.push_back("hit " + std::to_string(damage)); return damage * 2; }
Msg sum4(Object_id id, Msg a, Msg b, Msg c, Msg d) { return id + a + b + c + d; }
// Takes a pointer in and hands one back, six characters on, at the terminating zero.
Msg fill_buffer(Object_id, Msg buffer)
{
    std::strcpy(from_msg<char>(buffer), "filled");
    return to_msg(from_msg<char>(buffer) + 6);
}
Msg hit3(Object_id, Msg, Msg) { return 0; }
Msg child_hit(Object_id id, Msg damage) { return resend_msg_to_class1(find_class("Root"), id, damage) + 1; }
// Resends a one-argument message without its argument. The refused resend answers 0, so the whole
// answer is 100.
Msg wrong_width_resend(Object_id id, Msg) { return resend_msg_to_class0(find_class("Root"), id) + 100; }

struct Sends : Object_system {
    void SetUp() override
    {
        Object_system::SetUp();
        calls.clear();
        // The arity counts the receiver's id, so draw has 1 and hit, with its damage, has 2.
        add_method(root, "draw", 1, parent_draw);
        add_method(root, "hit", 2, root_hit);
        add_method(root, "sum4", 5, sum4);
        add_method(root, "fill", 2, fill_buffer, Arg_kinds::pointers);
        // Made after the root has its methods, since their slots are copied into the child.
        child = new_class(sizeof(sClass), "Child", 16, root);
        add_method(child, "draw", 1, child_draw);
        // On the fresh table these take ids 1 and 2; the cases of refused sends rely on obj being
        // 1.
        obj = new_object(root);
        kid = new_object(child);
        draw = getsym("draw");
        hit = getsym("hit");
    }
    sClass* child = nullptr;
    Object_id obj = 0, kid = 0;
    sSymbol* draw = nullptr;
    sSymbol* hit = nullptr;
};

TEST_F(Sends, SendsThatCannotBeMadeAnswerZero)
{
    Object_id freed = new_object(root);
    destroy_object(freed);
    getsym("never_declared");
    struct Case {
        const char* what;
        // Lambdas that capture nothing convert to plain function pointers, so each case can choose
        // its own number of arguments.
        Msg (*send)(Object_id, sSymbol*);
        Object_id id;
        const char* selector;
    };
    const Case cases[] = {
        {"id 0", [](Object_id id, sSymbol* s) { return send_msg0(id, s); }, 0, "draw"},
        {"free id", [](Object_id id, sSymbol* s) { return send_msg0(id, s); }, freed, "draw"},
        {"above the highest id", [](Object_id id, sSymbol* s) { return send_msg0(id, s); }, 150, "draw"},
        {"negative id", [](Object_id id, sSymbol* s) { return send_msg0(id, s); }, -1, "draw"},
        {"undeclared selector", [](Object_id id, sSymbol* s) { return send_msg0(id, s); }, 1, "never_declared"},
        {"too few arguments", [](Object_id id, sSymbol* s) { return send_msg0(id, s); }, 1, "hit"},
        {"too many arguments", [](Object_id id, sSymbol* s) { return send_msg2(id, s, 1, 2); }, 1, "hit"},
        {"no such method", [](Object_id id, sSymbol* s) { return send_msg0(id, s); }, 1, "reset"},
        {"null selector", [](Object_id id, sSymbol*) { return send_msg0(id, nullptr); }, 1, "draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        EXPECT_EQ(c.send(c.id, getsym(c.selector)), 0);
        // An answer of 0 alone could come from a method; the empty log shows that neither draw nor
        // hit ran.
        EXPECT_TRUE(calls.empty());
    }
    // Sends that fit still work after the refused ones: 21 * 2 = 42, and 1 + 2 + 3 + 4 adds 10 to
    // the id.
    EXPECT_EQ(send_msg1(obj, hit, 21), 42);
    EXPECT_EQ(send_msg4(obj, getsym("sum4"), 1, 2, 3, 4), obj + 10);
}

TEST_F(Sends, PointersTravelThroughSendsWhole)
{
    char buffer[16] = {};
    Msg end = send_msg1(obj, getsym("fill"), to_msg(buffer));
    EXPECT_STREQ(buffer, "filled");
    // A pointer cut short on its way in or out would not compare equal here.
    EXPECT_EQ(from_msg<char>(end), buffer + 6);
}

// A sender cannot tell which class will answer, so a selector declared once
// with pointers takes them in every class; a reset of the classes forgets it.
TEST_F(Sends, ASelectorDeclaredWithPointersTakesThemInEveryClass)
{
    add_method(child, "fill", 2, root_hit);  // an override that leaves the kinds out
    EXPECT_TRUE(takes_pointers(getsym("fill")));
    EXPECT_FALSE(takes_pointers(hit));
    EXPECT_FALSE(takes_pointers(getsym("never_declared")));
    EXPECT_FALSE(takes_pointers(nullptr));
    reset_classes();
    add_method(new_class(sizeof(sClass), "Again", 16, nullptr), "fill", 2, root_hit);
    EXPECT_FALSE(takes_pointers(getsym("fill"))) << "the kinds outlived the classes";
}

TEST_F(Sends, ResendReachesTheParentsMethodAfterANestedSend)
{
    EXPECT_EQ(send_msg0(kid, draw), 11);
    EXPECT_EQ(calls, (std::vector<std::string>{"child draw", "hit 3", "parent draw"}));
    EXPECT_EQ(current_selector(), 0);
    // Inherited by copying: the child answers hit through the parent's slot.
    EXPECT_EQ(send_msg1(kid, hit, 5), 10);

    sClass* grandchild = new_class(sizeof(sClass), "Grandchild", 16, child);
    add_method(grandchild, "hit", 2, child_hit);
    Object_id g = new_object(grandchild);
    // child_hit sends the 4 on to the root, which answers 8, and adds 1.
    EXPECT_EQ(send_msg1(g, hit, 4), 9);
    // Resends outside a send, or of another width than the message, answer 0.
    EXPECT_EQ(resend_msg_to_class0(root, g), 0);
    add_method(grandchild, "probe", 2, wrong_width_resend);
    EXPECT_EQ(send_msg1(g, getsym("probe"), 0), 100);
    EXPECT_EQ(resend_msg_to_class0(nullptr, g), 0);
}

TEST_F(Sends, SendToClassRunsThatClassesMethod)
{
    sClass* other = new_class(sizeof(sClass), "Other", 16, root);
    add_method(other, "hit", 2, child_hit);
    // The named class decides, not the object's own: obj is a plain root object, yet child_hit
    // runs and gives 2 * 2 + 1 = 5.
    EXPECT_EQ(send_msg_to_class1(other, obj, hit, 2), 5);
    EXPECT_EQ(send_msg_to_class1(other, obj, draw, 2), 0);  // draw takes no argument
    EXPECT_EQ(send_msg_to_class1(other, 0, hit, 2), 0);
    EXPECT_EQ(responds_to(obj, hit), 1);
    EXPECT_EQ(responds_to(obj, getsym("reset")), 0);
    EXPECT_EQ(responds_to(0, hit), 0);
}

TEST_F(Sends, CopiedClassIsASiblingWithTheSameMethods)
{
    // The copy hangs under the child's parent, not under the child, and has method slots of its
    // own: another hit makes its answer 1 * 2 + 1 = 3 and leaves the child's at 2. Lookup by name
    // ignores case.
    sClass* copy = copy_class(child, "ChildCopy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent, root);
    EXPECT_EQ(find_class("childcopy"), copy);
    Object_id c = new_object(copy);
    EXPECT_EQ(send_msg0(c, draw), 11);
    add_method(copy, "hit", 2, child_hit);
    EXPECT_EQ(send_msg1(c, hit, 1), 3);
    EXPECT_EQ(send_msg1(kid, hit, 1), 2);  // the original is untouched
}

TEST_F(Sends, DeclarationErrorsStop)
{
    sClass* other = new_class(sizeof(sClass), "Other", 16, root);
    // A selector has one arity across classes: hit was declared with the id and the damage, so a
    // third argument is refused even in another class.
    EXPECT_EQ(stop_message([&] { add_method(other, "hit", 3, hit3); }),
              "Inconsistent method declaration Other hit arity=3, was 2");
    EXPECT_EQ(stop_message([&] { new_class(sizeof(sClass), "SeventeenLetters_", 8, root); }),
              "Class name \"SeventeenLetters_\" must be 1 to 16 characters");

    // A class can carry extra data by deriving from sClass and passing the larger size. A child
    // may not be smaller than its parent, whose data it inherits. The last element is the one
    // tested, so a copy cut short would show.
    struct Bigger : sClass {
        std::int32_t modes[8];
    };
    sClass* big = new_class(sizeof(Bigger), "Big", 8, root);
    ASSERT_NE(big, nullptr);
    static_cast<Bigger*>(big)->modes[7] = 77;
    EXPECT_NE(stop_message([&] { new_class(sizeof(sClass), "Small", 8, big); }), "<no stop>");
    sClass* bigger_child = new_class(sizeof(Bigger), "BigChild", 8, big);
    EXPECT_EQ(static_cast<Bigger*>(bigger_child)->modes[7], 77);  // class data is inherited

    sClass* exact = new_class(sizeof(sClass), "SixteenLetters__", 8, root);
    EXPECT_STREQ(exact->name, "SixteenLetters__");
    EXPECT_EQ(find_class("SIXTEENLETTERS__"), exact);
}

TEST(ClassList, FileNamesEachClassWithItsAncestors)
{
    // Other test processes write the list in the build folder; use a folder of our own.
    std::filesystem::path old = std::filesystem::current_path();
    std::string dir = (std::filesystem::temp_directory_path() / "korv_classes_XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    // classes.txt is read from the current folder below, so the move comes before the first class
    // is made.
    std::filesystem::current_path(dir);
    sym_setup();
    reset_object_table();
    sClass* base = new_class(sizeof(sClass), "Base", 8, nullptr);
    sClass* world = new_class(sizeof(sClass), "World", 8, base);
    new_class(sizeof(sClass), "Mobile", 8, world);
    copy_class(world, "WorldCopy");  // copies are not listed
    std::ifstream in("classes.txt");
    std::stringstream text;
    text << in.rdbuf();
    // A line holds the class's number, its name, and its ancestry from the top class down to
    // itself.
    EXPECT_EQ(text.str(), " 1,Base,Base\n 2,World,Base,World\n 3,Mobile,Base,World,Mobile\n");
    // Leave the folder before removing it, or the process would stay in a folder that is gone.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

// The statement runs in a child process, because here a stop ends the process with code 1 and no
// fixture turns it into an exception. The loop's 600 names run past the limit, so it is not meant
// to finish.
TEST(SendsDeath, TheFiveHundredthSelectorStops)
{
    EXPECT_EXIT(
        {
            sym_setup();
            reset_object_table();
            sClass* c = new_class(sizeof(sClass), "Many", 8, nullptr);
            for (int i = 0; i < 600; ++i)
                add_method(c, ("selector_" + std::to_string(i)).c_str(), 1, +[](Object_id) -> Msg { return 0; });
        },
        ::testing::ExitedWithCode(1), "Too many methods declared");
}

}  // namespace

namespace {

// A program that sets its classes up again and again (every start of the
// game in one process) numbers its methods afresh each time, whatever the
// selectors are called, and a selector keeps no number from before.
TEST_F(Sends, ResettingTheClassesNumbersMethodsAfresh)
{
    // Each round declares one new name. If numbers were carried over the resets, the table would
    // fill up long before the last round and add_method would fail the check.
    for (int round = 0; round < 2 * MAX_METHODS; ++round) {
        reset_classes();
        sClass* cls = new_class(sizeof(sClass), "Round", 16, nullptr);
        const std::string name = "round_method_" + std::to_string(round);
        ASSERT_NE(0, add_method(cls, name.c_str(), 1, parent_draw)) << "round " << round;
    }
    reset_classes();
    sClass* cls = new_class(sizeof(sClass), "Last", 16, nullptr);
    add_method(cls, "hit", 2, root_hit);
    calls.clear();
    // draw was declared in SetUp but not since the resets, so its symbol still exists and leads to
    // no method.
    EXPECT_EQ(0, send_msg0(new_object(cls), getsym("draw"))) << "draw lost its number with the old classes";
    EXPECT_EQ(8, send_msg1(new_object(cls), getsym("hit"), 4));
}

}  // namespace
