// The engine classes Base, World and Mobile on a fresh object table, with file
// access in a scratch folder and stop() turned into an exception.
#pragma once

#include "World/shape.h"

#include "core/fileio.h"
#include "Graph/gmath.h"
#include "World/base.h"
#include "World/mobile.h"
#include "World/object_system_fixture.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape_hooks.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// SetUp changes state that belongs to the whole process: the stop sink, the current folder, the
// symbols and the shape hooks. TearDown restores the sink and the folder and clears the hooks.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        sym_setup();
        sym_make_constants();
        stop_reset();
        old_sink = stop_set_sink(throw_on_stop);
        init_trig_tables();
        std::string tmpl = (std::filesystem::temp_directory_path() / "korv_world_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // Ends in a slash because write and read put file names straight after it.
        dir = tmpl + "/";
        old_cwd = std::filesystem::current_path();
        // Files written under relative names land in the scratch folder, so this comes before the
        // classes are set up.
        std::filesystem::current_path(dir);
        fileio_setup();
        path = new_spath(dir.c_str(), nullptr);
        // Names bound to objects or classes of an earlier table (an earlier
        // test's) name nothing now.
        sym_for_each(
            [](sSymbol* s, void*) {
                // Symbols outlive the object table, so a leftover value could name an id that now
                // belongs to another object. Values of other kinds stay.
                if (s->value.tag == CELL_OBJECT)
                    s->value = make_nil_cell();
                if (s->cls.tag == CELL_CLASS)
                    s->cls = make_nil_cell();
            },
            nullptr);
        reset_object_table();
        object_system_init();
        world_shape_ops = {};
    }
    void TearDown() override
    {
        video_close();
        shape_tidyup();
        fileio_tidyup();
        // Leave the folder before it is deleted, so that later tests do not run in one that is
        // gone.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
        stop_set_sink(old_sink);
        stop_reset();
        world_shape_ops = {};
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name)
    {
        std::ifstream in(dir + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static sWorld* world(Object_id id) { return instance_of<sWorld>(id); }
    static sMobile* mobile(Object_id id) { return instance_of<sMobile>(id); }

    std::string dir;
    std::filesystem::path old_cwd;
    spath* path = nullptr;
    Stop_sink old_sink = nullptr;
};
