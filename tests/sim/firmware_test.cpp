// Firmware download on 0x1FFF: the order of the steps, the data words and their sum, the identity
// block reader, failures on request, and the restart into the new image on the running bus.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/cli.h"
#include "sim/endpoints.h"
#include "sim/firmware.h"
#include "sim/node.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_util.h"

using namespace drivesim;
using namespace std::chrono_literals;

namespace {

// Every single-node helper and frame here uses this id: requests go to node 4, SDO replies come on
// 0x584 and its boot-up on 0x704.
constexpr uint8_t kNode = 4;

// One access to 0x1FFF: a write (or a read when read is set) and what the node answers.
struct Step {
    // The subindexes as the steps use them: 1 takes the key, 2 a command (1 erase, 2 start, 254
    // restart, 255 application start), 4 the image size in bytes, 5 one data word, and 6 gives the
    // status, here the byte sum.
    uint8_t sub;
    uint32_t value;
    // The default lets Step{5, v} mean a write. For a read such as {6, 0, true} the value is a
    // mere placeholder, since an upload carries none.
    bool read = false;
};

// The abort code of the reply, 0 for a confirmation, nullopt when nothing came.
std::optional<uint32_t> answer(Node& node, const Step& s, uint32_t* readValue = nullptr,
                               uint32_t* delayMs = nullptr)
{
    const auto out =
        test::exchange(node, s.read ? test::upload(kNode, kFirmwareIndex, s.sub)
                                    : test::download(kNode, kFirmwareIndex, s.sub, s.value));
    // Silence has to stay distinct from an abort: the silent block failure below is recognised by
    // nullopt, not by a code.
    if (out.empty())
        return std::nullopt;
    const SimFrame& f = out.back().frame;
    // The delay is handed over for an abort as well as for a confirmation, but stays untouched
    // when no reply came.
    if (delayMs)
        *delayMs = out.back().delayMs;
    // 0x80 is the SDO abort command, and its code stands little-endian in bytes 4 to 7.
    if (f.data[0] == 0x80)
        return getU32(&f.data[4]);
    // Filled only when the reply is no abort, so a caller's variable keeps its initial value after
    // a refused read. That is why the callers start it at 0.
    if (readValue)
        *readValue = getU32(&f.data[4]);
    return 0u;
}

// Builds an image out of lead filler bytes, the marker with its terminating zero, and the records,
// each closed by a zero. With the default lead and the one record "REV:5" that is 5 + 10 + 6 = 21
// bytes.
std::vector<uint8_t> imageWith(const std::vector<std::string>& records, size_t lead = 5)
{
    // The filler makes the reader search for the marker. Five is no multiple of four, so the
    // marker also begins in the middle of a data word.
    std::string s(lead, '\xC3');
    // The marker has nine characters. The explicit length of 10 takes the literal's terminating
    // zero along, which the plain constructor would drop.
    s += std::string("!$MAGIC$!", 10);
    for (const std::string& r : records)
        s += r + '\0';
    return {s.begin(), s.end()};
}

// Packs the bytes four at a time, lowest byte first, as subindex 5 takes them: 01 02 03 04 05
// becomes 0x04030201 and 0x00000005. An empty image gives no words.
std::vector<uint32_t> words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> w;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t v = 0;
        // The second bound ends a last word that is not full; its missing high bytes stay 0.
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            v |= uint32_t(bytes[i + k]) << (8 * k);
        w.push_back(v);
    }
    return w;
}

// Key, size, erase and start, each confirmed.
void open(Node& node, uint32_t size)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // and its own checks fail as well.
    for (const Step& s : {Step{1, kFirmwareDownloadKey}, Step{4, size}, Step{2, 1}, Step{2, 2}})
        ASSERT_EQ(answer(node, s), 0u) << int(s.sub) << " " << s.value;
}

} // namespace

// Each case takes a new node through the steps in before, then judges the reply to one further
// step. An expected abort may carry any code; only zero or not zero counts.
TEST(SimFirmware, StepsOutOfOrderAbortAndTheKeyStartsOver)
{
    struct Case {
        const char* what;
        std::vector<Step> before;
        Step step;
        bool aborts;
    };
    const Step key{1, kFirmwareDownloadKey};
    // The flash limit is tried on both sides: 0x40000 bytes are taken, 0x40001 are not. A wrong
    // key also withdraws an earlier right one, and in the case of the early application start only
    // 4 of the 16 announced bytes have arrived.
    const std::vector<Case> cases = {
        {"size without key", {}, {4, 16}, true},
        {"erase without key", {}, {2, 1}, true},
        {"wrong key", {}, {1, 0x12345678}, true},
        {"size after a wrong key", {key, {1, 1}}, {4, 16}, true},
        {"size 0", {key}, {4, 0}, true},
        {"size above the flash", {key}, {4, 0x40001}, true},
        {"size of the whole flash", {key}, {4, 0x40000}, false},
        {"start before erase", {key, {4, 16}}, {2, 2}, true},
        {"data before start", {key, {4, 16}, {2, 1}}, {5, 1}, true},
        {"unknown command", {key, {4, 16}}, {2, 7}, true},
        {"application start before all bytes",
         {key, {4, 16}, {2, 1}, {2, 2}, {5, 1}},
         {2, 255},
         true},
        {"key again in the middle restarts",
         {key, {4, 16}, {2, 1}},
         {1, kFirmwareDownloadKey},
         false},
        {"then the size is taken again", {key, {4, 16}, {2, 1}, key}, {4, 8}, false},
    };
    for (const Case& c : cases) {
        Node node(test::nodeConfig(kNode));
        // The replies to the preparing steps are not looked at. A step refused here by mistake
        // shows up only through the final reply.
        for (const Step& s : c.before)
            answer(node, s);
        const auto reply = answer(node, c.step);
        // Without this check a node that says nothing would make the dereference below undefined.
        ASSERT_TRUE(reply.has_value()) << c.what;
        EXPECT_EQ(*reply != 0, c.aborts) << c.what;
        // None of these steps, refused or accepted, may leave a restart pending.
        EXPECT_FALSE(node.takeReboot()) << c.what;
    }
}

TEST(SimFirmware, DataWordsSumAndRestartIntoTheImage)
{
    Node node(test::nodeConfig(kNode));
    // The image has 61 bytes, so it goes out as 16 words and the last one carries a single byte.
    // "junk" has no key and must be passed over without ending the search, and there is no HWV
    // record on purpose.
    const std::vector<uint8_t> image =
        imageWith({"NAME:NewDrive", "SWV:0.2080", "REV:77", "junk", "SRN:9001"});
    open(node, uint32_t(image.size()));
    const auto w = words(image);
    for (uint32_t v : w)
        ASSERT_EQ(answer(node, {5, v}), 0u);
    // Equality includes the length: the three padding bytes of the last word must be cut off at
    // the announced 61.
    EXPECT_EQ(node.firmware().received(), image);
    // One word more than the size holds is refused.
    EXPECT_NE(answer(node, {5, 0}), 0u);

    // The sum runs over single bytes, not over the 32-bit words that were sent.
    uint32_t sum = 0;
    for (uint8_t b : image)
        sum += b;
    uint32_t status = 0;
    ASSERT_EQ(answer(node, {6, 0, true}, &status), 0u);
    EXPECT_EQ(status, sum);

    // The surplus word refused above has not spoilt the download, so the application start is
    // still confirmed.
    ASSERT_EQ(answer(node, {2, 255}), 0u);
    // takeReboot hands the pending restart over once; the second call at the end of the test finds
    // nothing.
    const auto reboot = node.takeReboot();
    ASSERT_TRUE(reboot);
    EXPECT_TRUE(reboot->newImage);
    EXPECT_EQ(reboot->identity.name, "NewDrive");
    EXPECT_EQ(reboot->identity.softwareVersion, "0.2080");
    // A key the image does not have stays empty instead of becoming an empty text, so it can be
    // told from a record that was given.
    EXPECT_FALSE(reboot->identity.hardwareVersion);
    EXPECT_EQ(reboot->identity.revision, 77u);
    EXPECT_EQ(reboot->identity.serialNumber, 9001u);
    EXPECT_FALSE(node.takeReboot());
}

TEST(SimFirmware, EraseTimeWrongSumAndFailingBlocks)
{
    FirmwareOptions options;
    options.eraseMs = 1234;
    options.wrongSum = true;
    // Blocks count from 1, so the first two data words pass and the third is refused.
    options.failBlock = 3;
    Node node(test::nodeConfig(kNode));
    node.setFirmwareOptions(options);
    answer(node, {1, kFirmwareDownloadKey});
    answer(node, {4, 16});
    uint32_t delay = 0;
    // The erase time comes back as the delay of the confirmation. The start command after it must
    // not inherit that delay.
    ASSERT_EQ(answer(node, {2, 1}, nullptr, &delay), 0u);
    EXPECT_EQ(delay, 1234u);
    ASSERT_EQ(answer(node, {2, 2}, nullptr, &delay), 0u);
    EXPECT_EQ(delay, 0u);
    EXPECT_EQ(answer(node, {5, 0x01010101}), 0u);
    EXPECT_EQ(answer(node, {5, 0x01010101}), 0u);
    EXPECT_NE(answer(node, {5, 0x01010101}), 0u); // block 3 aborts and is not taken
    EXPECT_EQ(answer(node, {5, 0x01010101}), 0u);
    uint32_t status = 0;
    answer(node, {6, 0, true}, &status);
    // Three of the four words were taken, each with four bytes of 1, which makes 12. The wrongSum
    // option adds the other 1.
    EXPECT_EQ(status, 12u + 1u);

    options.failBlockSilently = true;
    options.failBlock = 1;
    node.setFirmwareOptions(options);
    // Going through the key again begins a new download, so its first word is block 1 and meets
    // the new failBlock.
    open(node, 8);
    EXPECT_FALSE(answer(node, {5, 1}).has_value());
    // The failure strikes one block only; the word sent after it is confirmed.
    EXPECT_EQ(answer(node, {5, 1}), 0u);
}

// Command 254 needs the key but no size, erase or data. It asks for a restart without an image,
// while 255 asks for one into the image received.
TEST(SimFirmware, RestartCommandKeepsTheOldIdentity)
{
    Node node(test::nodeConfig(kNode));
    EXPECT_NE(answer(node, {2, 254}), 0u); // without the key
    answer(node, {1, kFirmwareDownloadKey});
    ASSERT_EQ(answer(node, {2, 254}), 0u);
    const auto reboot = node.takeReboot();
    ASSERT_TRUE(reboot);
    EXPECT_FALSE(reboot->newImage);
}

TEST(SimFirmware, IdentityReaderTakesElevenStringsAndKeysAtTheStart)
{
    // Ten strings without a key fill the places before NAME, which is then the eleventh and still
    // read. SWV as the twelfth lies beyond the limit.
    std::vector<std::string> strings(10, "x");
    strings.push_back("NAME:eleventh");
    strings.push_back("SWV:twelfth");
    const ImageIdentity id = readImageIdentity(imageWith(strings));
    EXPECT_EQ(id.name, "eleventh");
    EXPECT_FALSE(id.softwareVersion);
    // The keys are case-sensitive, so "name:" is no NAME record.
    EXPECT_FALSE(readImageIdentity(imageWith({"name:lower", "REV:x"})).name);
    // A record without any digits gives no value, which differs from the 0 that a negative number
    // gives.
    EXPECT_FALSE(readImageIdentity(imageWith({"REV:x"})).revision);
    // These are only the first three bytes of the marker. The reader must cope with data that ends
    // inside it.
    EXPECT_FALSE(readImageIdentity({0x21, 0x24, 0x4D}).name);
}

// The records' numbers as the program reads them, kept within the 32 bits of 0x1018: a negative
// number gives 0 and one beyond 32 bits the top, never a wrapped value.
TEST(SimFirmware, IdentityNumbersStayWithinTheirObject)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {" 65538", 65538u},
        {"+7 rest", 7u},
        {"-1", 0u},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu},
        {"99999999999999999999", 0xFFFFFFFFu},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const ImageIdentity id = readImageIdentity(
            imageWith({std::string("REV:") + c.text, std::string("SRN:") + c.text}));
        // Both sides are optionals, so a missing value and a 0 do not compare equal.
        EXPECT_EQ(id.revision, c.value) << c.text;
        EXPECT_EQ(id.serialNumber, c.value) << c.text;
    }
}

TEST(SimFirmware, TheBusSeesTheNodeGoSilentAndComeBackAsTheImage)
{
    test::TempDir dir;
    Simulator sim;
    NodeConfig config = test::nodeConfig(kNode);
    config.dictionary = DictionaryKind::Tables;
    config.productCode = 0x10000001;
    sim.addNode(config);
    FirmwareOptions options;
    // With no erase time each confirmation fits well into the 500 ms that request waits.
    options.eraseMs = 0;
    options.rebootMs = 300;
    sim.setFirmwareOptions(options);
    sim.serveVcan("fw0", dir.path());
    sim.start();
    test::RawVcanClient client(dir.path() + "/fw0");
    ASSERT_TRUE(client.connected());
    // Sends one frame and waits up to 500 ms for the SDO reply on 0x584, passing over frames with
    // other ids. The result is empty when none comes.
    auto request = [&](const SimFrame& f) {
        client.send(f);
        return client.receiveId(0x580 + kNode, 500);
    };
    const std::vector<uint8_t> image =
        imageWith({"NAME:Rebuilt", "SWV:0.2075", "HWV:3.0", "REV:5", "SRN:6"});
    for (const Step& s :
         {Step{1, kFirmwareDownloadKey}, Step{4, uint32_t(image.size())}, Step{2, 1}, Step{2, 2}})
        ASSERT_TRUE(request(test::download(kNode, kFirmwareIndex, s.sub, s.value)));
    // These loops ask only for a reply of any kind. That the download was accepted shows in the
    // 0x60 further down, since command 255 aborts while bytes are missing.
    for (uint32_t w : words(image))
        ASSERT_TRUE(request(test::download(kNode, kFirmwareIndex, 5, w)));
    // Taken before the command goes out, so the time measured at the boot-up frame cannot come out
    // shorter than the restart itself.
    const auto start = std::chrono::steady_clock::now();
    const auto confirm = request(test::download(kNode, kFirmwareIndex, 2, 255));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->data[0], 0x60);
    // Silent while it restarts, then the boot-up frame.
    client.send(test::upload(kNode, 0x1018, 3));
    // The 100 ms lie well inside the 300 ms restart, and a frame with any id would fail here.
    EXPECT_FALSE(client.receive(100));
    const auto bootUp = client.receiveId(0x700 + kNode, 2000);
    ASSERT_TRUE(bootUp);
    EXPECT_EQ(bootUp->dlc, 1);
    EXPECT_EQ(bootUp->data[0], 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // The records land in their objects: NAME in 0x1008, HWV in 0x1009, SWV in 0x100A, REV in
    // 0x1018:3 and SRN in 0x1018:4. The image names no product code, so 0x1018:2 keeps the
    // configured one.
    sim.withNode(kNode, [](Node& node) {
        EXPECT_EQ(node.objects().text(0x1008, 0), "Rebuilt");
        EXPECT_EQ(node.objects().text(0x100A, 0), "0.2075");
        EXPECT_EQ(node.objects().text(0x1009, 0), "3.0");
        EXPECT_EQ(node.objects().value(0x1018, 2), 0x10000001u);
        EXPECT_EQ(node.objects().value(0x1018, 3), 5u);
        EXPECT_EQ(node.objects().value(0x1018, 4), 6u);
        EXPECT_FALSE(node.silent());
    });
    const auto reply = request(test::upload(kNode, 0x1018, 3));
    ASSERT_TRUE(reply);
    EXPECT_EQ(getU32(&reply->data[4]), 5u);
    sim.stop();
}

TEST(SimFirmware, NeverRebootingNodeStaysSilentAndTcpClientIsClosed)
{
    Simulator sim;
    sim.addNode(test::nodeConfig(kNode));
    FirmwareOptions options;
    // An empty restart time means the node never comes back, unlike 0, which would be a time.
    options.rebootMs.reset();
    options.closeTcpAtReboot = true;
    sim.setFirmwareOptions(options);
    // Port 0 lets the system pick a free port, which tcpPort then reports.
    sim.serveTcp("127.0.0.1", 0);
    sim.start();
    test::TcpClient client(sim.tcpPort());
    ASSERT_TRUE(client.connected());
    // Once the simulator has taken the client, it sees the bus.
    bool seen = false;
    // A TCP connection can stand before the simulator has accepted it. The probe is therefore
    // repeated until a byte arrives, at most 20 times with 100 ms each.
    for (int i = 0; i < 20 && !seen; ++i) {
        sim.inject(test::upload(kNode, 0x1000, 0));
        seen = !client.read(1, 100).empty();
    }
    ASSERT_TRUE(seen);
    // The replies to the probes above would otherwise match the search for a sent reply below.
    sim.clearJournal();
    // Keyed, then the restart command: the node goes down and takes the TCP client with it.
    sim.inject(test::download(kNode, kFirmwareIndex, 1, kFirmwareDownloadKey));
    sim.inject(test::download(kNode, kFirmwareIndex, 2, 254));
    client.read(4096, 500);
    EXPECT_TRUE(client.closed());
    sim.inject(test::upload(kNode, 0x1000, 0));
    // The two confirmed writes answer with 0x60 and are left out. Any other SDO reply within 200
    // ms, data or abort, would show that the node still speaks.
    EXPECT_FALSE(sim.waitForJournal(
        [](const JournalEntry& e) {
            return e.direction == Direction::Sent && e.frame.id == 0x580 + kNode
                   && e.frame.data[0] != 0x60;
        },
        200ms));
    sim.withNode(kNode, [](Node& node) { EXPECT_TRUE(node.silent()); });
    sim.stop();
}

TEST(SimFirmware, EraseAndRebootTimesOnTheCommandLine)
{
    CliResult r =
        parseCommandLine({"--vcan", "a", "--erase-time", "2500", "--reboot-time", "never"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.eraseTimeMs, 2500u);
    EXPECT_TRUE(r.options.rebootNever);
    // Times may be given in hexadecimal, so 0x10 is 16 ms. The result is a new one, and the
    // "never" of the first call must not linger in it.
    r = parseCommandLine({"--vcan", "a", "--reboot-time", "0x10"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.rebootTimeMs, 16u);
    EXPECT_FALSE(r.options.rebootNever);
    for (const char* bad : {"--erase-time", "--reboot-time"}) {
        r = parseCommandLine({"--vcan", "a", bad, "soon"});
        EXPECT_NE(r.error.find("invalid time"), std::string::npos) << bad << ": " << r.error;
    }
    const std::string usage = usageText();
    EXPECT_NE(usage.find("--erase-time MS"), std::string::npos);
    EXPECT_NE(usage.find("--reboot-time MS|never"), std::string::npos);
}
