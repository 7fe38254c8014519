// Network game tests: wrappers on UDP over 127.0.0.1 in one process. The
// world's own wrapper hosts the session; raw peers join it and send records
// by hand (as a hostile or broken machine would) and record what they hear.
#pragma once

#include "game/world_objects_fixture.h"

#include "Code/net/netframe.h"
#include "Code/net/netmsg.h"
#include "Code/net/netobj.h"
#include "Code/net/netrep.h"
#include "Code/net/netsound.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/levelframe.h"
#include "framework/netplay.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

inline const Net_guid app_guid = {{0x4b, 0x72, 0x76, 0x73, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

struct Heard {
    std::uint32_t sender;
    std::int32_t type;
    std::vector<std::uint8_t> bytes;
};

// A wrapper of its own, as one machine of the session.
struct Peer {
    Netplay net;
    std::vector<Heard> heard;
    bool alive = true;

    std::uint32_t id() const { return net.local.id; }
    void use() { netplay_use(&net); }
    bool start()
    {
        use();
        if (!netplay_init())
            return false;
        for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
            if (p->guid == NET_PROVIDER_UDP)
                return netplay_select_provider(p);
        return false;
    }
    // Hosts a session; answers its port.
    std::uint16_t host(const char* name)
    {
        if (!start())
            return 0;
        Net_session_desc desc;
        netplay_make_session_desc(&desc, &app_guid, "Arena", 16, nullptr, 0, 0, 0, 0);
        if (!netplay_create_session(&desc, name, name))
            return 0;
        return plat_net_session_port(net.dp);
    }
    bool join(const char* name, std::uint16_t port)
    {
        if (!start())
            return false;
        plat_net_set_addresses(("127.0.0.1:" + std::to_string(port)).c_str());
        if (!netplay_enum_sessions(&app_guid, NET_ENUM_AVAILABLE, 2000))
            return false;
        sNet_session* s = netplay_next_session(nullptr);
        return s && netplay_join_session(s, name, name);
    }
    // Records every game message it receives.
    void listen()
    {
        use();
        for (std::int32_t type = 1; type <= NETMSG_TEAM; ++type)
            netplay_add_handler(type, record);
    }
    void leave()
    {
        use();
        netplay_shutdown();
        alive = false;
    }
    std::vector<Heard> of_type(std::int32_t type) const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.type == type)
                out.push_back(h);
        return out;
    }
    bool send(std::uint32_t to, std::int32_t type, std::vector<std::uint8_t> bytes, std::uint32_t flags)
    {
        use();
        const bool ok = netplay_send(to, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()), flags) &&
                        netplay_flush_queues();
        return ok;
    }

    static Peer*& listening()
    {
        static Peer* p = nullptr;
        return p;
    }
    static void record(std::uint32_t sender, void* message, std::uint32_t length)
    {
        const auto* b = static_cast<const std::uint8_t*>(message);
        std::int32_t type;
        std::memcpy(&type, b, 4);
        if (Peer* p = listening())
            p->heard.push_back({sender, type, std::vector<std::uint8_t>(b, b + length)});
    }
};

// The characters the typed-character hook hands out, one a call (0 when
// none are left).
inline std::vector<std::int32_t> net_typed_keys;
inline void hand_out_typed_keys()
{
    shell_hooks.typed_char = [] {
        if (net_typed_keys.empty())
            return 0;
        const std::int32_t c = net_typed_keys.front();
        net_typed_keys.erase(net_typed_keys.begin());
        return c;
    };
}

// Lets every live peer receive until done() holds or the time is up; the
// first peer's wrapper is the current one after it.
inline bool pump(const std::vector<Peer*>& peers, const std::function<bool()>& done, int ms = 2000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    struct Home {
        Peer* p;
        ~Home() { p->use(); }
    } home{peers.front()};
    for (;;) {
        for (Peer* p : peers) {
            if (!p->alive)
                continue;
            p->use();
            Peer::listening() = p;
            if (!netplay_receive())
                p->alive = false;
        }
        if (done && done())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Record builders.
inline std::vector<std::uint8_t> create_record(std::uint32_t player, const Net_create& m)
{
    Net_create c = m;
    c.player = player;
    std::vector<std::uint8_t> b(NETMSG_CREATE_MAX_BYTES);
    b.resize(net_write_create(c, b.data()));
    return b;
}
inline std::vector<std::uint8_t> update_record(std::uint32_t player, std::uint32_t object, GVector position,
                                               GVector velocity = {}, std::uint32_t list_flags = 0,
                                               std::uint16_t object_word = 0)
{
    std::vector<std::uint8_t> b(NETMSG_UPDATE_BYTES);
    net_write_update({player, object, position, {}, list_flags, 0, object_word, net_pack_velocity(velocity)}, b.data());
    return b;
}
inline std::vector<std::uint8_t> ref_record(std::int32_t type, std::uint32_t player, std::uint32_t object)
{
    std::vector<std::uint8_t> b(NETMSG_OBJECT_REF_BYTES);
    net_write_object_ref({type, player, object}, b.data());
    return b;
}
inline std::vector<std::uint8_t> hit_record(std::uint32_t player, std::uint32_t target, std::uint32_t hitter,
                                            std::int32_t damage)
{
    std::vector<std::uint8_t> b(NETMSG_HIT_BYTES);
    net_write_hit({player, target, hitter, damage}, b.data());
    return b;
}
inline Net_create craft_create(std::uint32_t object, GVector position = {})
{
    Net_create m{};
    m.object = object;
    m.position = position;
    m.matrix = identity_matrix;
    m.kind = NET_KIND_CRAFT;
    return m;
}

// A world (on the given world fixture) whose wrapper hosts the session, with
// a craft of its own (a plain moving object), and one raw peer joined.
template <class World_fixture>
class Net_world_on : public World_fixture {
protected:
    using World_fixture::controller;
    void SetUp() override
    {
        World_fixture::SetUp();
        frame_hooks = {};
        shell_hooks = {};
        netrep_reset_state();
        netframe_reset_state();
        netmsg_reset_dropped();
        define_netobj_class();
        bind_netobj_links();
        plat_net_set_port(0);
        port = local.host("Host");
        ASSERT_NE(port, 0);
        craft = make_object(k_mobile_class, {0, 0, 0});
        player_id = craft;
        net_replication_start();
        netobj_init();
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(add_peer(*peers.back(), "Raw"));
    }
    void TearDown() override
    {
        local.use();
        net_replication_stop();
        for (auto& p : peers)
            if (p->alive)
                p->leave();
        local.leave();
        netplay_use(nullptr);
        Peer::listening() = nullptr;
        plat_net_set_addresses(nullptr);
        plat_net_set_port(NET_DEFAULT_PORT);
        netrep_reset_state();
        netframe_reset_state();
        player_id = 0;
        World_fixture::TearDown();
    }
    bool add_peer(Peer& p, const char* name)
    {
        if (!p.join(name, port))
            return false;
        p.listen();
        const std::uint32_t id = p.id();
        return pump(all(), [&] {
            local.use();
            return netplay_find_player(id) != nullptr;
        });
    }
    Peer& raw() { return *peers.front(); }
    std::vector<Peer*> all()
    {
        std::vector<Peer*> out{&local};
        for (auto& p : peers)
            out.push_back(p.get());
        return out;
    }
    // A peer sends to this world; every wrapper receives until the world has
    // handled it (or the time is up).
    void from(Peer& p, std::int32_t type, std::vector<std::uint8_t> bytes, std::uint32_t flags = NET_SEND_GUARANTEED)
    {
        ASSERT_TRUE(p.send(local.id(), type, std::move(bytes), flags));
        settle();
    }
    // The world's queued messages go out (as at the end of its frame) and
    // everyone receives for a while.
    // Waits (a few seconds at most) until the raw peer has heard `count`
    // messages of the type, then settles so that any more arrive too: on a busy
    // machine a fixed wait alone can end before loopback delivers them.
    void settle_heard(std::int32_t type, std::size_t count)
    {
        local.use();
        netplay_flush_queues();
        pump(all(), [&] { return raw().of_type(type).size() >= count; }, 5000);
        settle();
    }
    void settle(int ms = 150)
    {
        for (int pass = 0; pass < 2; ++pass) {
            local.use();
            netplay_flush_queues();
            pump(all(), nullptr, ms / 2);
        }
    }
    Object_id make_object(sClass* cls, GVector at)
    {
        const Object_id id = new_object(cls);
        instance_of<sWorld>(id)->pos = at;
        instance_of<sWorld>(id)->strength = 1000;
        attach_object(id);
        return id;
    }
    // The copy of the raw peer's object, 0 none.
    Object_id copy_of(std::uint32_t object, Peer* p = nullptr)
    {
        local.use();
        const std::int32_t index = find_net_player((p ? *p : raw()).id());
        return remote_object(index, object);
    }

    Peer local;
    std::vector<std::unique_ptr<Peer>> peers;
    std::uint16_t port = 0;
    Object_id craft = 0;
};
using Net_world = Net_world_on<World_objects>;

// Runs each instance in a child process of its own, in order: the first is
// the host and writes its port to port_out, the others are given that port.
// Answers what each child printed, in order; a child that does not end well
// is a test failure.
using Instance_process = std::function<std::string(int index, std::uint16_t port, int port_out)>;
inline std::vector<std::string> run_instance_processes(int count, const Instance_process& instance)
{
    int port_pipe[2];
    if (::pipe(port_pipe) != 0) {
        ADD_FAILURE() << "no pipe for the host's port";
        return {};
    }
    std::uint16_t port = 0;
    std::vector<int> outs;
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        int fd[2];
        if (::pipe(fd) != 0) {
            ADD_FAILURE() << "no pipe for instance " << i;
            break;
        }
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fd[0]);
            ::alarm(60);  // a stuck instance ends itself
            const std::string out = instance(i, port, port_pipe[1]);
            if (::write(fd[1], out.data(), out.size()) < 0)
                _exit(2);
            _exit(0);
        }
        ::close(fd[1]);
        outs.push_back(fd[0]);
        pids.push_back(pid);
        if (i == 0 && ::read(port_pipe[0], &port, sizeof port) != ssize_t(sizeof port))
            ADD_FAILURE() << "the host gave no port";
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        std::string text;
        char buf[512];
        for (ssize_t n; (n = ::read(outs[i], buf, sizeof buf)) > 0;)
            text.append(buf, std::size_t(n));
        ::close(outs[i]);
        int status = 0;
        ::waitpid(pids[i], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "instance " << i << " status " << status;
        texts.push_back(std::move(text));
    }
    ::close(port_pipe[0]);
    ::close(port_pipe[1]);
    return texts;
}

}  // namespace net_test
