/*
 * Turns the drivesim command line into a CliResult: filled options, or an error text. Handlers
 * registered with CLI11 run as each option is met; the parse functions return an empty string for
 * success and a message for failure, which addRepeated turns into the exception that ends the
 * parse. Node options go through two tables, one for KEY=VALUE and one for bare flags, that write
 * into a NodeConfig through member pointers or small lambdas. Checks that need the whole command
 * line, such as whether a fault names a given node, come after the parse.
 */
#include "sim/cli.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <set>

#include "platform/sys/numbers.h"
#include "sim/presets.h"

namespace drivesim {

// The help is one raw string, returned as it stands, so its line breaks and indentation reach the
// user unchanged. The text must not contain a closing parenthesis directly followed by a double
// quote, which would end the literal. The key and option lists in it are kept by hand: a new row
// in nodeKeys() or nodeFlags(), or a changed limit, needs its line here too.
const char* usageText()
{
    return R"(Usage: drivesim ENDPOINT... [--node ID[,KEY=VALUE...]]... [OPTION...]

Simulated CANopen servo drives on one bus, reachable through the endpoints.

Endpoints (at least one; each may be given more than once):
  --vcan NAME          serve the virtual CAN channel NAME: a socket file in $TRELM_VCAN_DIR
                       (default /tmp/trelm-vcan)
  --tcp HOST:PORT      serve the CAN-frame tunnel over TCP on an IPv4 address; port 0 picks a
                       free port. One client at a time: a new client replaces the old one.
  --pty [LINK]         serve the CAN-frame tunnel on a pseudo-terminal, and make LINK a symbolic
                       link to it when given. Bus frames are dropped while no client holds the
                       terminal, and the TCP-only motion-data and buffer commands get no reply.

Nodes:
  --node ID[,KEY=VALUE...]   add node ID (1..127). Keys:
      product=N        product code, 0x1018:2 (default 0x10000001)
      revision=N       revision number, 0x1018:3 (default 0x00010000)
      vendor=N         vendor id, 0x1018:1 (default 0xA5)
      serial=N         serial number, 0x1018:4 (default 0x00100000 + ID)
      version=TEXT     software version text, 0x100A (default 0.2071)
      name=TEXT        device name, 0x1008 (default SimServo)
      hw=TEXT          hardware version text, 0x1009 (default 1.00)
      devtype=N        device type, 0x1000 (default 0x00020192, a servo drive)
      heartbeat=MS     heartbeat period, 0x1017 (default 0: off)
      rate=HZ          sampling rate of the capture buffers, 0x51FA (default 20000)
      tuning=MS        time of a current or phase auto tuning (default 300)
      tunefail         every auto tuning fails (statusword bits 10 and 13)
      refusetuning     the tuning modes are refused: the mode display keeps its value
      motordata        with preset= or dict=tables: a small servo motor on every axis
                       (sinusoidal PM brushless, 0x6402 = 10; resistance 1.2 ohm, inductances 2.5 mH, rated current 3 A, torque and
                       back-EMF constants, system inertia 1500 mg*cm^2) and a velocity tuning
                       profile (2000 counts at 1000, acceleration 10000), so every auto tuning
                       of a fresh drive works
      units            with preset= or dict=tables: positions, velocities and accelerations
                       in the units of 0x6089-0x608E (counts, RPM and RPM/s to begin with)
                       instead of counts, counts/s and counts/s^2; a second-generation drive
                       converts its stored values at a unit change, a first-generation drive
                       keeps their numbers (the program converts them)
      mode=N           operation mode every axis starts in, 0x6060 and 0x6061 (-128..127,
                       default 0: none)
      currentlag=MS    time constant of the simulated current loop: the actual current follows
                       its demand with this lag, settled after some ten times it (default 0: at
                       once)
      silent           the node never answers
      preset=NAME      a drive with the whole dictionary of its generation (dict=tables) and the
                       newest firmware, unless version= says otherwise:
                         gen1    first generation, one axis (product 0x00000101, version 0.1088)
                         gen2    second generation, one axis (product 0x10000001, version 0.20735)
                         gen2x2, gen2x3, gen2x4
                                 second generation with 2, 3 or 4 axes (product 0x20000001,
                                 0x30000001, 0x40000001)
      dict=basic|tables
                       basic (the default): identity and drive-profile objects of every axis;
                       tables: every object of the generation's table that the version opens
                       (closed firmware gates leave objects out; read-only rows refuse writes)
      features=TAG     device name with feature tags: FS00A5 or FS80A5 append "_FS00A5" or
                       "_FS80A5" to the name; QR4X names the drive "QR4X_D024_FS00FD", whose
                       feature word is overridden per axis

  The product code picks the generation and the axes: up to 0x0FFFFFFF a first-generation drive
  with one axis; a top hexadecimal digit of 2, 3 or 4 that many second-generation axes; any other
  code one second-generation axis. Each axis has its objects at +0x800 per axis and runs the
  drive-profile state machine, profile position and velocity, homing and halt on the simulator's
  own clock. Stream commands (object list 4, object buffer 6, command list 0x50) are answered on
  the TCP and pseudo-terminal byte streams.
  Motion table: records 0 to 31 of 12 subindexes at 0x2710 (second generation) or 0x4710 (first);
  in mode -128 with operation enabled a rising controlword bit 4 starts the record whose object
  index the target motion index (0x2700:0 or 0x4700:2) holds; the actual motion index (0x2701:0 or
  0x4701:0) shows the running record. Record modes 1, 3, -3 (target velocity scaled by analog
  input 1 over 32767), 6 and -12. Conditions A, then B: 1 target reached, 2 reached and then
  value ms, 3 and 4 position below or above value, 5 value ms since the record started, 7 digital
  input bit value set; the other types never fire. Actions: 0 end, 1 quick stop, 2 disable
  operation, 3 shutdown, 4 wait for the other condition, above 4 the object index of the next
  record. Halt, quick stop, disabling and a mode change end the list.
  Version texts at the firmware gate edges (version=TEXT):
      first generation   0.1056 0.1057 0.1079 0.1088
      second generation  0.2016 0.2017 0.2024 0.2039 0.204 0.205 0.2057 0.206 0.2061 0.207
                         0.2071 0.20735
  --object ID,INDEX,SUB,TYPE,ACCESS[,VALUE]
                       add an object to node ID; TYPE is u8, i8, u16, i16, u32, i32 or text,
                       ACCESS is rw, ro or wo
  --inputs ID,AXIS,LEVELS
                       raw levels of the digital inputs of an axis (bit i: input i); 0x60FD
                       reads them with the polarity bits (0x2300) inverted
  --analog ID,AXIS,CHANNEL,VALUE
                       value (0..65535) of analog input CHANNEL (0..3) of an axis

Faults (for tests; each may be given more than once):
  --fault ID[:INDEX[:SUB]],KIND[,times=N]
                       spoil the replies of node ID, or only those about one object. KIND is
                       noreply, delay=MS, dlc=N (wrong length), from=NODE (sent by another
                       node), noecho (index and subindex not echoed), abort=CODE, wabort=CODE
                       (writes only), rabort=CODE (reads only), noise (emergency, PDO,
                       heartbeat, NMT and SYNC frames before the reply) or segabort=K[/CODE]
                       (abort at segment request K of a segmented upload, default code
                       0x05040000), latestream=MS (a stream command about the node or object
                       answered MS late). times=N: only the next N replies (default: all)
  --tunnel-fault tcp|pty,KIND[,times=N]
                       spoil frames sent on the tunnel: junk (junk bytes before the frame),
                       split (one byte per write), badsum (wrong checksum), stop (the frame
                       stops after 9 bytes) or close (tcp only: the connection is closed).
                       times=N: only the next N frames (default 1; 0 = all)

Options:
  --standard-dlc       answer every SDO request with 8 data bytes, as standard CiA 301 servers do
  --save-time MS       time the save (0x1010:1) and load (0x1011:1) commands take (default 100)
  --erase-time MS      time the firmware erase command (0x1FFF:2 = 1) takes (default 1000)
  --reboot-time MS|never
                       silence of a node restarting after a firmware download (0x1FFF:2 = 255)
                       or a restart command (254) before its boot-up (default 3000); never: it
                       does not come back
  --help               show this text

Numbers are decimal or hexadecimal with 0x. On start drivesim prints one line per endpoint
("vcan NAME", "tcp ADDR:PORT", "pty PATH"), then "ready", and runs until SIGINT or SIGTERM.
)";
}

// An empty result means the text is no acceptable number. Callers pass as max the largest value
// their field or protocol allows and then narrow with a plain cast, so a max wider than the target
// type would cut off bits silently.
std::optional<uint32_t> parseNumber(const std::string& text, uint32_t max)
{
    return trelm::sys::parseUnsigned(text, max);
}

namespace {

// The result has at least one part, even for an empty text, so callers may read parts[0]
// unchecked. Empty fields are kept: "5,,silent" gives "5", "" and "silent", and a trailing comma
// adds an empty last part. There is no escape for a comma inside a value.
std::vector<std::string> splitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Without a further comma the count is npos - start, far beyond the text, and substr
        // clamps it to the rest. For "5,silent" the first round takes 1 character from 0, the
        // second takes everything from 2. A start equal to the length is still valid and gives an
        // empty part.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// What one node key does with its value; it returns an error text, or nothing when the value is good.
// The version and the feature tags are applied after every key, so they hold whatever the order.
struct NodeKeyContext {
    // Handlers write straight into the caller's node, so a key that fails leaves the effects of
    // the earlier keys in it; the --node handler drops such a node instead of storing it.
    NodeConfig& node;
    std::optional<std::string> version;
    std::optional<std::string> features;
};
using NodeKeyHandler = std::function<std::string(NodeKeyContext&, const std::string& value)>;

// Builds a handler for a 32-bit field. The member pointer says which field, so one lambda serves
// every such key. The name is captured as a bare pointer and must outlive the table, which string
// literals do. Narrower fields such as heartbeatMs can't be bound here and have handlers of their
// own.
NodeKeyHandler numberKey(uint32_t NodeConfig::*field, const char* key, uint32_t max = 0xFFFFFFFF)
{
    return [field, key, max](NodeKeyContext& c, const std::string& value) -> std::string {
        const auto n = parseNumber(value, max);
        if (!n)
            return "invalid number '" + value + "' for " + key;
        c.node.*field = *n;
        return {};
    };
}

// Takes any text, including an empty one: "name=" clears the name. A comma can't occur in the
// value, as the option was already split at commas.
NodeKeyHandler textKey(std::string NodeConfig::*field)
{
    return [field](NodeKeyContext& c, const std::string& value) -> std::string {
        c.node.*field = value;
        return {};
    };
}

// The node keys (KEY=VALUE after the node id). A new key is one more row.
const std::map<std::string, NodeKeyHandler>& nodeKeys()
{
    // Built once, at the first call, and shared afterwards. Returning the same map each time is
    // what allows parseNode to compare an iterator from one call with end() from another.
    static const std::map<std::string, NodeKeyHandler> keys{
        {"product", numberKey(&NodeConfig::productCode, "product")},
        {"revision", numberKey(&NodeConfig::revision, "revision")},
        {"vendor", numberKey(&NodeConfig::vendorId, "vendor")},
        {"serial", numberKey(&NodeConfig::serialNumber, "serial")},
        {"devtype", numberKey(&NodeConfig::deviceType, "devtype")},
        {"name", textKey(&NodeConfig::deviceName)},
        {"hw", textKey(&NodeConfig::hardwareVersion)},
        {"version",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             // Only remembered here. Written into the node at once, it could be replaced by a
             // preset= that follows it.
             c.version = value;
             return {};
         }},
        {"heartbeat",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             const auto n = parseNumber(value, 0xFFFF);
             if (!n)
                 return "invalid heartbeat '" + value + "'";
             c.node.heartbeatMs = uint16_t(*n);
             return {};
         }},
        {"preset",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             // Acts at its place in the list: a key after preset= overrides what the preset wrote,
             // while a value set before it is lost if the preset writes the same field. Only
             // version and features are exempt from this order.
             if (!applyDrivePreset(value, c.node))
                 return "unknown preset '" + value + "'";
             return {};
         }},
        {"mode",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             // The mode may be negative, so it needs the signed parser; its range is exactly that
             // of int8_t, which makes the cast below lossless.
             const auto n = trelm::sys::parseSigned(value, -128, 127);
             if (!n)
                 return "invalid mode '" + value + "' (-128..127)";
             c.node.startMode = int8_t(*n);
             return {};
         }},
        {"currentlag", numberKey(&NodeConfig::currentLagMs, "currentlag", 1000)},
        {"rate",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             const auto n = parseNumber(value, 0xFFFF);
             // Zero is refused along with anything above 16 bits, because the capture samples at
             // rate / interval and a rate of 0 would give no sampling period.
             if (!n || *n == 0)
                 return "invalid rate '" + value + "'";
             c.node.captureRate = uint16_t(*n);
             return {};
         }},
        {"tuning",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             const auto n = parseNumber(value, 600000);
             // The tuning time runs from 1 to 600000 ms, that is up to ten minutes.
             if (!n || *n == 0)
                 return "invalid tuning '" + value + "'";
             c.node.tuningMs = uint32_t(*n);
             return {};
         }},
        {"dict",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             // Both spellings are checked first, so in the choice below anything that isn't
             // "basic" can only be "tables".
             if (value != "basic" && value != "tables")
                 return "invalid dict '" + value + "' (basic or tables)";
             c.node.dictionary = value == "basic" ? DictionaryKind::Basic : DictionaryKind::Tables;
             return {};
         }},
        {"features",
         [](NodeKeyContext& c, const std::string& value) -> std::string {
             // Called with an empty name merely to learn whether the tag is known. The real device
             // name is composed at the end of parseNode, since a name= or preset= may still
             // follow.
             if (!featureName(value, ""))
                 return "unknown features '" + value + "' (FS00A5, FS80A5 or QR4X)";
             c.features = value;
             return {};
         }},
    };
    return keys;
}

// The node flags (a word without a value).
const std::map<std::string, bool NodeConfig::*>& nodeFlags()
{
    // A flag can only switch its field on; there is no word that turns it off again. Each row
    // needs a plain bool member of NodeConfig.
    static const std::map<std::string, bool NodeConfig::*> flags{
        {"silent", &NodeConfig::silent},
        {"tunefail", &NodeConfig::tuningFails},
        {"refusetuning", &NodeConfig::refuseTuning},
        {"motordata", &NodeConfig::motorData},
        {"units", &NodeConfig::userUnits}};
    return flags;
}

} // namespace

// Collects the words from the two tables that parseNode looks up, so the list can't drift from
// what is accepted. The keys come first and the flags after them, each group in alphabetical order
// because the maps are sorted.
std::vector<std::string> nodeKeyNames()
{
    std::vector<std::string> names;
    for (const auto& [key, handler] : nodeKeys())
        names.push_back(key);
    for (const auto& [flag, field] : nodeFlags())
        names.push_back(flag);
    return names;
}

namespace {

// Fills the node from "ID[,KEY=VALUE or FLAG...]" and returns the first error. For
// "5,version=0.2071,preset=gen2,silent" the id becomes 5, the version is put aside, the preset is
// applied, silent is set, and only then is 0.2071 written over whatever version the preset chose.
std::string parseNode(const std::string& option, NodeConfig& node)
{
    const auto parts = splitCommas(option);
    // CANopen node ids run from 1 to 127. Zero passes the upper bound and needs its own test.
    const auto id = parseNumber(parts[0], 127);
    if (!id || *id == 0)
        return "invalid node id '" + parts[0] + "' (1..127)";
    node.id = uint8_t(*id);
    NodeKeyContext context{node, std::nullopt, std::nullopt};
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // Flags are matched against the whole part before any '=' is looked for. So "silent" is a
        // flag, while "silent=1" falls through to the key table and is reported as the unknown key
        // 'silent'.
        if (auto flag = nodeFlags().find(part); flag != nodeFlags().end()) {
            node.*(flag->second) = true;
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: "name=a=b" sets the name
        // to "a=b".
        const size_t eq = part.find('=');
        if (eq == std::string::npos)
            return "invalid node key '" + part + "' (KEY=VALUE expected)";
        const std::string key = part.substr(0, eq);
        const auto handler = nodeKeys().find(key);
        if (handler == nodeKeys().end())
            return "unknown node key '" + key + "'";
        if (std::string e = handler->second(context, part.substr(eq + 1)); !e.empty())
            return e;
    }
    // The deferred values go in only after the whole list was read without an error, which makes
    // them independent of the order of the keys.
    if (context.version)
        node.softwareVersion = *context.version;
    // Here deviceName is final, whether it came from name=, a preset or the default. The result is
    // dereferenced unchecked because the features key let through only tags featureName accepted;
    // this holds as long as acceptance depends on the tag and not on the name.
    if (context.features)
        node.deviceName = *featureName(*context.features, node.deviceName);
    return {};
}

// Reads "ID,INDEX,SUB,TYPE,ACCESS[,VALUE]". The count is checked first because the first five
// parts are then read without a test. A text value with a comma in it makes seven parts and is
// refused.
std::string parseObject(const std::string& option, ObjectOption& object)
{
    const auto parts = splitCommas(option);
    if (parts.size() < 5 || parts.size() > 6)
        return "invalid object '" + option + "' (ID,INDEX,SUB,TYPE,ACCESS[,VALUE])";
    const auto node = parseNumber(parts[0], 127);
    const auto index = parseNumber(parts[1], 0xFFFF);
    const auto sub = parseNumber(parts[2], 0xFF);
    const auto type = parseValueType(parts[3]);
    const auto access = parseAccess(parts[4]);
    // All five fields are tested together before any is dereferenced or cast, so the object is
    // written only when every one of them is good.
    if (!node || *node == 0 || !index || !sub || !type || !access)
        return "invalid object '" + option + "'";
    object.node = uint8_t(*node);
    object.index = uint16_t(*index);
    object.sub = uint8_t(*sub);
    object.type = *type;
    object.access = *access;
    // Without a sixth part the value and the text keep the defaults of ObjectOption. Text is taken
    // as it is; the other types all go into the same 32-bit value.
    if (parts.size() == 6) {
        if (*type == ValueType::Text) {
            object.text = parts[5];
        } else if (!parts[5].empty() && parts[5][0] == '-') {
            // A negative value of a signed object, kept as its two's complement bits.
            const auto magnitude = parseNumber(parts[5].substr(1), 0x80000000u);
            if (!magnitude)
                return "invalid value '" + parts[5] + "'";
            // Unsigned subtraction wraps by definition and gives the two's complement: -5 becomes
            // 0u - 5 = 0xFFFFFFFB. The largest magnitude let through, 0x80000000, maps to itself,
            // the lowest 32-bit signed value.
            object.value = uint32_t(0u - *magnitude);
        } else {
            const auto value = parseNumber(parts[5]);
            if (!value)
                return "invalid value '" + parts[5] + "'";
            object.value = *value;
        }
    }
    return {};
}

// Works in three stages: the target before the first comma, the kind with its argument, then any
// times= options. With "5:0x6040,delay=50,times=2" the target is node 5 and index 0x6040 with no
// subindex, the fault a delay of 50 ms, and its count 2.
std::string parseFault(const std::string& option, FaultOption& out)
{
    const auto parts = splitCommas(option);
    if (parts.size() < 2)
        return "invalid fault '" + option + "' (ID[:INDEX[:SUB]],KIND expected)";
    // Target: node, optionally index and subindex.
    std::vector<std::string> target;
    // The same splitting as in splitCommas, with colons. It yields at least one element, so
    // target[0] below exists even when the target is empty.
    for (size_t start = 0;;) {
        const size_t colon = parts[0].find(':', start);
        target.push_back(parts[0].substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    const auto node = parseNumber(target[0], 127);
    if (target.size() > 3 || !node || *node == 0)
        return "invalid fault target '" + parts[0] + "'";
    out.node = uint8_t(*node);
    // Index and subindex are written only when given; otherwise out keeps its defaults, which is
    // how a fault for a whole node differs from one for a single object.
    if (target.size() > 1) {
        const auto index = parseNumber(target[1], 0xFFFF);
        if (!index)
            return "invalid fault target '" + parts[0] + "'";
        out.index = uint16_t(*index);
    }
    if (target.size() > 2) {
        const auto sub = parseNumber(target[2], 0xFF);
        if (!sub)
            return "invalid fault target '" + parts[0] + "'";
        out.sub = uint8_t(*sub);
    }
    const std::string& kind = parts[1];
    const size_t eq = kind.find('=');
    const std::string name = kind.substr(0, eq);
    // A kind without '=' has an empty argument, and name is then the whole text, since substr up
    // to npos takes everything. The kinds that take no argument test for this emptiness, so
    // "noreply=5" is refused.
    const std::string arg = eq == std::string::npos ? "" : kind.substr(eq + 1);
    // Each branch below calls this twice, once as its condition and once for the value. The
    // dereference relies on both calls having the same limit, so change the two together. A bad
    // argument fails the condition and ends in the last else, reported as an invalid fault kind.
    auto number = [&](uint32_t max) { return parseNumber(arg, max); };
    if (name == "noreply" && arg.empty()) {
        out.fault = Fault::noReply();
    } else if (name == "noecho" && arg.empty()) {
        out.fault = Fault::noEcho();
    } else if (name == "noise" && arg.empty()) {
        // The noise frames are made for the target node, so out.node has to be set before this
        // point.
        out.fault = Fault::framesBefore(busNoise(out.node));
    } else if (name == "delay" && number(600000)) {
        out.fault = Fault::delay(*number(600000));
    } else if (name == "latestream" && number(600000)) {
        out.fault = Fault::lateStreamReply(*number(600000));
    } else if (name == "dlc" && number(8)) {
        // A classic CAN frame carries at most 8 data bytes, hence the limit.
        out.fault = Fault::wrongDlc(uint8_t(*number(8)));
    } else if (name == "from" && number(127)) {
        out.fault = Fault::fromNode(uint8_t(*number(127)));
    } else if (name == "abort" && number(0xFFFFFFFF)) {
        out.fault = Fault::abort(*number(0xFFFFFFFF));
    } else if (name == "wabort" && number(0xFFFFFFFF)) {
        out.fault = Fault::abortWrites(*number(0xFFFFFFFF));
    } else if (name == "rabort" && number(0xFFFFFFFF)) {
        out.fault = Fault::abortReads(*number(0xFFFFFFFF));
    } else if (name == "segabort") {
        // This kind is chosen by name alone and checks its argument inside, so it can report its
        // own format. "segabort=2/0x08000000" has the slash at 1, giving segment 2 and code
        // 0x08000000; "segabort=2" has none, so the whole argument is the segment and the default
        // code applies. Segments count from 1 to 255.
        const size_t slash = arg.find('/');
        const auto segment = parseNumber(arg.substr(0, slash), 255);
        const auto code = slash == std::string::npos ? std::optional<uint32_t>(0x05040000)
                                                     : parseNumber(arg.substr(slash + 1));
        if (!segment || *segment == 0 || !code)
            return "invalid segabort '" + arg + "' (K[/CODE] expected)";
        out.fault = Fault::abortAtSegment(*segment, *code);
    } else {
        return "invalid fault kind '" + kind + "'";
    }
    // Has to follow the choice of the kind, because each branch above replaces out.fault as a
    // whole and would wipe a count set earlier. If times= is repeated, the last one counts.
    for (size_t i = 2; i < parts.size(); ++i) {
        const auto times =
            parts[i].rfind("times=", 0) == 0 ? parseNumber(parts[i].substr(6)) : std::nullopt;
        if (!times)
            return "invalid fault option '" + parts[i] + "' (times=N expected)";
        out.fault.times = *times;
    }
    return {};
}

// Reads the endpoint, the kind and optional times= parts, in that order. The count keeps the
// default of the fault when no times= is given.
std::string parseTunnelFault(const std::string& option, TunnelFaultOption& out)
{
    const auto parts = splitCommas(option);
    if (parts.size() < 2)
        return "invalid tunnel fault '" + option + "' (tcp|pty,KIND expected)";
    if (parts[0] == "tcp")
        out.endpoint = EndpointKind::Tcp;
    else if (parts[0] == "pty")
        out.endpoint = EndpointKind::Pty;
    else
        return "invalid tunnel fault endpoint '" + parts[0] + "' (tcp or pty)";
    static const std::map<std::string, TunnelFaultKind> kinds{
        {"junk", TunnelFaultKind::JunkBefore},
        {"split", TunnelFaultKind::SplitBytes},
        {"badsum", TunnelFaultKind::BadChecksum},
        {"stop", TunnelFaultKind::StopMidFrame},
        {"close", TunnelFaultKind::CloseConnection}};
    auto kind = kinds.find(parts[1]);
    if (kind == kinds.end())
        return "invalid tunnel fault kind '" + parts[1] + "'";
    // A pseudo-terminal has no connection to close. The test needs the endpoint, which is why that
    // is read before the kind.
    if (kind->second == TunnelFaultKind::CloseConnection && out.endpoint != EndpointKind::Tcp)
        return "the close fault is for tcp only";
    out.fault.kind = kind->second;
    for (size_t i = 2; i < parts.size(); ++i) {
        // rfind with position 0 can match only at the very start, so it is a plain prefix test; 6
        // is the length of "times=".
        const auto times =
            parts[i].rfind("times=", 0) == 0 ? parseNumber(parts[i].substr(6)) : std::nullopt;
        if (!times)
            return "invalid tunnel fault option '" + parts[i] + "' (times=N expected)";
        out.fault.times = *times;
    }
    return {};
}

// The axis counts from 0, so 3 is the fourth and last one a drive can have. The levels may use all
// 32 bits, one per input.
std::string parseInputs(const std::string& option, InputOption& input)
{
    const auto parts = splitCommas(option);
    if (parts.size() != 3)
        return "invalid inputs '" + option + "' (ID,AXIS,LEVELS)";
    const auto node = parseNumber(parts[0], 127);
    const auto axis = parseNumber(parts[1], 3);
    const auto levels = parseNumber(parts[2]);
    if (!node || *node == 0 || !axis || !levels)
        return "invalid inputs '" + option + "'";
    // The empty channel marks the entry as digital levels. parseAnalog fills the same type with a
    // channel, and both kinds end up in one list.
    input = InputOption{uint8_t(*node), uint8_t(*axis), std::nullopt, *levels};
    return {};
}

// Both axis and channel count from 0 to 3, and the value is a raw 16-bit one. All four fields must
// be good before the entry is written.
std::string parseAnalog(const std::string& option, InputOption& input)
{
    const auto parts = splitCommas(option);
    if (parts.size() != 4)
        return "invalid analog input '" + option + "' (ID,AXIS,CHANNEL,VALUE)";
    const auto node = parseNumber(parts[0], 127);
    const auto axis = parseNumber(parts[1], 3);
    const auto channel = parseNumber(parts[2], 3);
    const auto value = parseNumber(parts[3], 0xFFFF);
    if (!node || *node == 0 || !axis || !channel || !value)
        return "invalid analog input '" + option + "'";
    input = InputOption{uint8_t(*node), uint8_t(*axis), uint8_t(*channel), *value};
    return {};
}

} // namespace

namespace {

// An option that may be given many times: each occurrence is handled in command-line order, and a
// handler's error text ends the parse.
void addRepeated(CLI::App& app, const std::string& name,
                 std::function<std::string(const std::string&)> handle)
{
    // trigger_on_parse runs the callback at each occurrence instead of once at the end, which
    // keeps command-line order across different options. The callback outlives this function, so
    // name and handle are captured by value. ValidationError is a CLI::ParseError and is caught in
    // parseCommandLine; its message starts with the option name.
    app.add_option_function<std::string>(name,
                                         [name, handle](const std::string& value) {
                                             if (std::string e = handle(value); !e.empty())
                                                 throw CLI::ValidationError(name, e);
                                         })
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// An option that adds one parsed entry to a list per occurrence.
template <typename Entry> void addList(CLI::App& app, const std::string& name,
                                       std::string (*parse)(const std::string&, Entry&),
                                       std::vector<Entry>& list)
{
    // The list is captured by reference and must live until the parse is over. Each occurrence
    // starts from a fresh Entry, so nothing carries over from the one before, and an entry that
    // fails is never stored.
    addRepeated(app, name, [parse, &list](const std::string& v) -> std::string {
        Entry entry;
        if (std::string e = parse(v, entry); !e.empty())
            return e;
        list.push_back(entry);
        return {};
    });
}

} // namespace

// Takes the arguments without the program name, which CLI11 would treat as a stray argument. It
// declares the options, parses, then checks what only the complete command line can show. An empty
// error means success or a request for help; when error is set, the options may be partly filled.
CliResult parseCommandLine(const std::vector<std::string>& args)
{
    CliResult r;
    CliOptions& o = r.options;
    // The ids of the nodes accepted so far. It catches a node given twice and, after the parse,
    // options that name a node not on the command line.
    std::set<uint8_t> ids;

    CLI::App app{"Simulated CANopen servo drives", "drivesim"};
    // The help is the hand-written text of usageText(), which also documents the node keys.
    app.set_help_flag();
    // Bound as an ordinary flag, so CLI11 neither prints its own help nor throws for it; the
    // caller sees options.help instead.
    app.add_flag("-h,--help", o.help);
    app.add_flag("--standard-dlc", o.standardDlc);
    addRepeated(app, "--vcan", [&](const std::string& v) -> std::string {
        // The name becomes a socket file in the channel directory, so a slash would lead out of
        // it, and an empty name would name no file.
        if (v.empty() || v.find('/') != std::string::npos)
            return "invalid virtual channel name '" + v + "'";
        o.vcan.push_back(v);
        return {};
    });
    addRepeated(app, "--tcp", [&](const std::string& v) -> std::string {
        // The last colon separates the port, which is required: "HOST:0" gives the host "HOST" and
        // port 0, the request for a free port. The host part is stored without a check here.
        const size_t colon = v.rfind(':');
        const auto port =
            colon == std::string::npos ? std::nullopt : parseNumber(v.substr(colon + 1), 0xFFFF);
        if (!port)
            return "invalid TCP address '" + v + "' (HOST:PORT expected)";
        o.tcp.push_back(TcpOption{v.substr(0, colon), uint16_t(*port)});
        return {};
    });
    // The link is optional: a following argument that is not an option is it.
    app.add_option_function<std::string>("--pty", [&](const std::string& v) { o.pty.push_back(v); })
        ->expected(0, 1)
        ->default_str("")
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addRepeated(app, "--node", [&](const std::string& v) -> std::string {
        NodeConfig node;
        if (std::string e = parseNode(v, node); !e.empty())
            return e;
        // insert reports false in second when the id is already there. The id is registered only
        // after the node parsed without error.
        if (!ids.insert(node.id).second)
            return "node " + std::to_string(node.id) + " given twice";
        o.nodes.push_back(node);
        return {};
    });
    addList(app, "--object", parseObject, o.objects);
    addList(app, "--inputs", parseInputs, o.inputs);
    // Shares o.inputs with --inputs, so the two keep their command-line order and are covered by
    // one check below, whose message names both options.
    addList(app, "--analog", parseAnalog, o.inputs);
    addList(app, "--fault", parseFault, o.faults);
    addList(app, "--tunnel-fault", parseTunnelFault, o.tunnelFaults);
    // Of several --save-time options the last one wins, as the value is simply overwritten; the
    // same goes for the two times below.
    addRepeated(app, "--save-time", [&](const std::string& v) -> std::string {
        const auto ms = parseNumber(v);
        if (!ms)
            return "invalid time '" + v + "'";
        o.saveTimeMs = *ms;
        return {};
    });
    addRepeated(app, "--erase-time", [&](const std::string& v) -> std::string {
        const auto ms = parseNumber(v);
        if (!ms)
            return "invalid time '" + v + "'";
        o.eraseTimeMs = *ms;
        return {};
    });
    addRepeated(app, "--reboot-time", [&](const std::string& v) -> std::string {
        // Set at every occurrence, not just for "never", so a later number takes it back: "never"
        // followed by 500 ends with rebootNever false and 500 ms.
        o.rebootNever = v == "never";
        if (o.rebootNever)
            return {};
        const auto ms = parseNumber(v);
        if (!ms)
            return "invalid time '" + v + "' (MS or never expected)";
        o.rebootTimeMs = *ms;
        return {};
    });

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        // All handlers registered above run inside this call, so the locals they hold by
        // reference, ids among them, have to be declared before it.
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // If the help flag was already stored when the parse failed, help takes precedence and the
        // error stays empty.
        if (o.help)
            return r;
        r.error = e.what();
        return r;
    }
    // Sets the error in r and returns a copy of it, so each check below can report and leave in
    // one statement.
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
    // Must come before the endpoint check, or --help alone would be refused for lack of an
    // endpoint.
    if (o.help)
        return r;
    // At least one endpoint is required, but a command line without any --node passes.
    if (o.vcan.empty() && o.tcp.empty() && o.pty.empty())
        return fail("no endpoint: give --vcan, --tcp or --pty");
    // These checks wait until the parse is over because an option may stand before the --node it
    // refers to; only now is ids complete. Tunnel faults name an endpoint, not a node, and need no
    // such check.
    for (const ObjectOption& object : o.objects)
        if (!ids.count(object.node))
            return fail("--object names node " + std::to_string(object.node)
                        + ", which is not given");
    for (const InputOption& input : o.inputs)
        if (!ids.count(input.node))
            return fail("--inputs or --analog names node " + std::to_string(input.node)
                        + ", which is not given");
    for (const FaultOption& fault : o.faults)
        if (!ids.count(fault.node))
            return fail("--fault names node " + std::to_string(fault.node)
                        + ", which is not given");
    return r;
}

} // namespace drivesim
