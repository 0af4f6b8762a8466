// Command-line parsing of the drivesim executable.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "sim/cli.h"
#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

// Turns an argument list into options or an error text without starting a simulator, so the tests
// can check node identities, endpoints, objects and faults as plain values. A good command line
// leaves the error empty and fills the lists of the result in the order given; a bad one leaves a
// reason that the tests search for a fragment. One test goes further and builds nodes from the
// demo script's own command line, to check the drives those options produce.
CliResult parse(std::initializer_list<const char*> args)
{
    return parseCommandLine(std::vector<std::string>(args.begin(), args.end()));
}

TEST(SimCli, NodeKeysFillTheIdentity)
{
    // The string pieces join into one argument, so the device name is "Demo Drive" with a space:
    // commas separate the keys, spaces do not.
    CliResult r = parse({"--vcan", "sim0", "--node",
                         "3,product=0x20000001,revision=7,version=0.2071,name=Demo "
                         "Drive,hw=HW-2,vendor=0x99,serial=12,heartbeat=500,rate=8000",
                         "--node", "4,silent,motordata", "--node", "5,devtype=0x191"});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.options.nodes.size(), 3u);
    const NodeConfig& n = r.options.nodes[0];
    EXPECT_EQ(n.id, 3);
    EXPECT_EQ(n.productCode, 0x20000001u);
    EXPECT_EQ(n.revision, 7u);
    EXPECT_EQ(n.softwareVersion, "0.2071");
    EXPECT_EQ(n.deviceName, "Demo Drive");
    EXPECT_EQ(n.hardwareVersion, "HW-2");
    EXPECT_EQ(n.vendorId, 0x99u);
    EXPECT_EQ(n.serialNumber, 12u);
    EXPECT_EQ(n.heartbeatMs, 500);
    EXPECT_EQ(n.captureRate, 8000);
    EXPECT_FALSE(n.silent);
    EXPECT_FALSE(n.motorData);
    // silent and motordata are flags without a value; leaving them out, as node 3 does, means
    // false.
    EXPECT_TRUE(r.options.nodes[1].silent);
    EXPECT_TRUE(r.options.nodes[1].motorData);
    EXPECT_EQ(r.options.nodes[2].deviceType, 0x191u);
    EXPECT_EQ(r.options.vcan, std::vector<std::string>{"sim0"});
    // Node 3 gives neither mode nor currentlag, so these are the defaults.
    EXPECT_EQ(n.startMode, 0);
    EXPECT_EQ(n.currentLagMs, 0u);
    // A mode may be negative: -21 has to arrive as a signed number.
    CliResult keys = parse({"--vcan", "sim0", "--node", "1,mode=-21,currentlag=3"});
    ASSERT_EQ(keys.error, "");
    EXPECT_EQ(keys.options.nodes[0].startMode, -21);
    EXPECT_EQ(keys.options.nodes[0].currentLagMs, 3u);
}

// The demo's drives (their node keys in scripts/demo) start in profile position with a motor
// type on every axis, and their current loop lags a little, settled within 30 ms.
TEST(SimCli, DemoDrivesStartInAModeWithAMotorTypeAndALaggingCurrentLoop)
{
    std::ifstream script(TRELM_SOURCE_DIR "/scripts/demo");
    ASSERT_TRUE(script) << "scripts/demo";
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string text((std::istreambuf_iterator<char>(script)), {});
    std::smatch keys;
    // The leading newline ties the match to the start of a line. The match refers into text, which
    // therefore has to outlive keys.
    ASSERT_TRUE(std::regex_search(text, keys, std::regex("\\ndemo_keys=(\\S+)")));
    std::vector<std::string> args{"--vcan", "sim0"};
    // Captures what stands before $demo_keys inside the quotes, such as the node id and its own
    // keys.
    const std::regex node("--node \"([^\"$]+)\\$demo_keys\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), node);
         it != std::sregex_iterator(); ++it) {
        args.push_back("--node");
        // Does by hand what the shell does when it expands $demo_keys.
        args.push_back((*it)[1].str() + keys[1].str());
    }
    const CliResult r = parseCommandLine(args);
    ASSERT_EQ(r.error, "");
    // Also catches a pattern that no longer matches the script, which would leave the loop below
    // with nothing to check.
    ASSERT_EQ(r.options.nodes.size(), 3u);
    for (const NodeConfig& config : r.options.nodes) {
        SCOPED_TRACE(config.deviceName);
        EXPECT_GT(config.currentLagMs, 0u);
        EXPECT_LE(config.currentLagMs, 3u) << "settled within 30 ms";
        // Builds a real node from the options, so the start mode and motor type are read from the
        // objects as a client would see them, with no clock step before.
        Node drive(config);
        ASSERT_GT(drive.axisCount(), 0u);
        for (unsigned axis = 0; axis < drive.axisCount(); ++axis) {
            EXPECT_EQ(test::readAxisObject(drive, 0x6061, axis), 1u) << "profile position";
            EXPECT_EQ(test::readAxisObject(drive, 0x6060, axis), 1u);
            EXPECT_EQ(test::readAxisObject(drive, 0x6402, axis), 10u) << "a motor type";
        }
    }
}

TEST(SimCli, Endpoints)
{
    // The first --pty is followed by another option, so it takes no link but still keeps its place
    // in the list.
    CliResult r = parse({"--tcp", "127.0.0.1:0", "--pty", "--pty", "/tmp/link", "--vcan", "a",
                         "--vcan", "b", "--node", "1", "--standard-dlc", "--save-time", "40"});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.options.tcp.size(), 1u);
    EXPECT_EQ(r.options.tcp[0].host, "127.0.0.1");
    // Port 0 is accepted; binding to it lets the system choose a free port.
    EXPECT_EQ(r.options.tcp[0].port, 0);
    EXPECT_EQ(r.options.pty, (std::vector<std::string>{"", "/tmp/link"}));
    EXPECT_EQ(r.options.vcan, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(r.options.standardDlc);
    EXPECT_EQ(r.options.saveTimeMs, 40u);
    // --pty as the last argument has no link.
    EXPECT_EQ(parse({"--node", "1", "--pty"}).options.pty, std::vector<std::string>{""});
}

TEST(SimCli, Objects)
{
    // The fields are node, index, subindex, type, access and an optional value, which the third
    // object leaves out.
    CliResult r = parse({"--vcan", "x", "--node", "2", "--object", "2,0x2100,1,i16,rw,-5",
                         "--object", "2,0x2101,0,text,ro,Hello", "--object", "2,0x2102,0,u32,wo"});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.options.objects.size(), 3u);
    EXPECT_EQ(r.options.objects[0].index, 0x2100);
    EXPECT_EQ(r.options.objects[0].sub, 1);
    EXPECT_EQ(r.options.objects[0].type, ValueType::I16);
    // A negative value is widened to 32 bits, not cut to the object's 16: -5 is stored as
    // 0xFFFFFFFB.
    EXPECT_EQ(r.options.objects[0].value, uint32_t(-5));
    EXPECT_EQ(r.options.objects[1].text, "Hello");
    EXPECT_EQ(r.options.objects[2].access, Access::WriteOnly);
}

TEST(SimCli, BadCommandLinesAreRefusedWithAReason)
{
    // Several cases sit just outside a range: node ids 0 and 128 around 1 to 127, mode 128 above
    // the largest signed byte, and product 0x100000000, one more than 32 bits hold.
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
    } cases[] = {
        {{"--node", "1"}, "no endpoint"},
        {{"--vcan"}, "--vcan: 1 required TEXT missing"},
        {{"--vcan", "a/b", "--node", "1"}, "channel name"},
        {{"--vcan", "a", "--node", "0"}, "node id"},
        {{"--vcan", "a", "--node", "128"}, "node id"},
        {{"--vcan", "a", "--node", "x"}, "node id"},
        {{"--vcan", "a", "--node", "1", "--node", "1"}, "twice"},
        {{"--vcan", "a", "--node", "1,colour=red"}, "unknown node key"},
        {{"--vcan", "a", "--node", "1,product=0x1G"}, "invalid number"},
        {{"--vcan", "a", "--node", "1,product"}, "KEY=VALUE"},
        {{"--vcan", "a", "--node", "1,mode=128"}, "invalid mode"},
        {{"--vcan", "a", "--node", "1,mode=pp"}, "invalid mode"},
        {{"--vcan", "a", "--node", "1,currentlag=1001"}, "for currentlag"},
        {{"--vcan", "a", "--node", "1,product=0x100000000"}, "invalid number"},
        {{"--tcp", "127.0.0.1", "--node", "1"}, "HOST:PORT"},
        {{"--tcp", "127.0.0.1:70000", "--node", "1"}, "HOST:PORT"},
        {{"--vcan", "a", "--node", "1", "--object", "2,0x2000,0,u8,rw"}, "not given"},
        {{"--vcan", "a", "--node", "1", "--object", "1,0x2000,0,u9,rw"}, "invalid object"},
        {{"--vcan", "a", "--node", "1", "--object", "1,0x2000,0,u8"}, "invalid object"},
        {{"--vcan", "a", "--frobnicate"}, "not expected: --frobnicate"},
        {{"--vcan", "a", "--save-time", "soon"}, "--save-time: invalid time"},
    };
    for (const auto& c : cases) {
        CliResult r = parseCommandLine(c.args);
        // Looks for a fragment of the message, so the wording around it can change without
        // breaking the test.
        EXPECT_NE(r.error.find(c.fragment), std::string::npos) << c.args.back() << ": " << r.error;
    }
}

TEST(SimCli, Faults)
{
    // A fault names a node, then optionally an index and a subindex after colons, then its kind
    // and settings after commas. Tunnel faults name an endpoint kind in place of the node.
    CliResult r = parse({"--vcan",         "x",
                         "--node",         "2",
                         "--node",         "3",
                         "--fault",        "2,noreply",
                         "--fault",        "2:0x1008,segabort=2",
                         "--fault",        "3:0x1018:2,abort=0x06090030,times=1",
                         "--fault",        "3,delay=250",
                         "--fault",        "3,dlc=5",
                         "--fault",        "3,from=9",
                         "--fault",        "3,noecho",
                         "--fault",        "3,noise",
                         "--fault",        "3,segabort=4/0x08000000",
                         "--fault",        "3:0x608E,wabort=0x08000020",
                         "--fault",        "2:0x6041,latestream=1500",
                         "--tunnel-fault", "tcp,split,times=0",
                         "--tunnel-fault", "pty,junk"});
    ASSERT_EQ(r.error, "");
    const auto& f = r.options.faults;
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0].node, 2);
    // Without an index the optional stays empty, and so does the subindex when an index stands
    // alone.
    EXPECT_FALSE(f[0].index);
    EXPECT_EQ(f[0].fault.kind, FaultKind::NoReply);
    EXPECT_EQ(f[1].index, 0x1008);
    EXPECT_FALSE(f[1].sub);
    EXPECT_EQ(f[1].fault.kind, FaultKind::AbortMidSegment);
    EXPECT_EQ(f[1].fault.segment, 2u);
    // No code was given after segabort=2, so this one is the default; segabort=4/0x08000000
    // further down sets its own.
    EXPECT_EQ(f[1].fault.abortCode, 0x05040000u);
    EXPECT_EQ(f[2].sub, 2);
    EXPECT_EQ(f[2].fault.abortCode, 0x06090030u);
    EXPECT_EQ(f[2].fault.times, 1u);
    EXPECT_EQ(f[3].fault.delayMs, 250u);
    EXPECT_EQ(f[4].fault.dlc, 5);
    EXPECT_EQ(f[5].fault.otherNode, 9);
    EXPECT_EQ(f[6].fault.kind, FaultKind::NoEcho);
    // noise takes no setting here and comes with five frames of its own.
    EXPECT_EQ(f[7].fault.frames.size(), 5u);
    EXPECT_EQ(f[8].fault.abortCode, 0x08000000u);
    EXPECT_EQ(f[9].index, 0x608E);
    EXPECT_EQ(f[9].fault.kind, FaultKind::WriteAbort);
    EXPECT_EQ(f[9].fault.abortCode, 0x08000020u);
    EXPECT_EQ(f[10].fault.kind, FaultKind::LateStreamReply);
    EXPECT_EQ(f[10].fault.delayMs, 1500u);
    ASSERT_EQ(r.options.tunnelFaults.size(), 2u);
    EXPECT_EQ(r.options.tunnelFaults[0].endpoint, EndpointKind::Tcp);
    EXPECT_EQ(r.options.tunnelFaults[0].fault.kind, TunnelFaultKind::SplitBytes);
    // An explicit 0 is kept as 0; the pty fault below gives no times and gets 1.
    EXPECT_EQ(r.options.tunnelFaults[0].fault.times, 0u);
    EXPECT_EQ(r.options.tunnelFaults[1].endpoint, EndpointKind::Pty);
    EXPECT_EQ(r.options.tunnelFaults[1].fault.times, 1u);

    // Only node 2 is on this command line, so faults for 0 and 4 are refused. The others have an
    // unknown kind, a missing or stray setting, an index over 16 bits, a frame length over 8, or
    // one address part too many.
    for (const char* bad :
         {"2", "2,explode", "2,delay", "2,dlc=9", "0,noreply", "4,noreply", "2:0x10000,noreply",
          "2:1:2:3,noreply", "2,segabort=0", "2,noreply,often", "2,wabort", "2,latestream"}) {
        EXPECT_NE(parse({"--vcan", "x", "--node", "2", "--fault", bad}).error, "") << bad;
    }
    for (const char* bad : {"udp,junk", "tcp,melt", "pty,close", "tcp"}) {
        EXPECT_NE(parse({"--vcan", "x", "--tunnel-fault", bad}).error, "") << bad;
    }
}

TEST(SimCli, HelpNeedsNothingElse)
{
    // The same line without --help would lack an endpoint, which is an error elsewhere.
    CliResult r = parse({"--help"});
    EXPECT_TRUE(r.options.help);
    EXPECT_EQ(r.error, "");
    const std::string usage = usageText();
    for (const char* option :
         {"--vcan NAME", "--tcp HOST:PORT", "--pty [LINK]", "--node ID", "--object ID",
          "--fault ID", "--tunnel-fault", "--standard-dlc", "--save-time MS", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Every node key the parser takes is documented.
    for (const std::string& key : nodeKeyNames()) {
        // The six spaces ahead of the key match it as an entry of the list and not as a word
        // inside a description. Keys with a value are followed by "=", flags such as silent by a
        // space.
        const bool documented = usage.find("      " + key + "=") != std::string::npos
                                || usage.find("      " + key + " ") != std::string::npos;
        EXPECT_TRUE(documented) << key;
    }
}

} // namespace
} // namespace drivesim
