#include "sim/cli.h"

#include <charconv>

#include "sim/presets.h"
#include <map>
#include <set>

namespace drivesim {

const char* usageText() {
  return R"(Usage: drivesim ENDPOINT... [--node ID[,KEY=VALUE...]]... [OPTION...]

Simulated CANopen servo drives on one bus, reachable through the endpoints.

Endpoints (at least one; each may be given more than once):
  --vcan NAME          serve the virtual CAN channel NAME: a socket file in $TRELM_VCAN_DIR
                       (default /tmp/trelm-vcan)
  --tcp HOST:PORT      serve the CAN-frame tunnel over TCP on an IPv4 address; port 0 picks a
                       free port. One client at a time: a new client replaces the old one.
  --pty [LINK]         serve the CAN-frame tunnel on a pseudo-terminal, and make LINK a symbolic
                       link to it when given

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
  Version texts at the firmware gate edges (version=TEXT):
      first generation   0.1056 0.1057 0.1079 0.1088
      second generation  0.2016 0.2017 0.2024 0.2039 0.204 0.205 0.2057 0.206 0.2061 0.207
                         0.2071 0.20735
  --object ID,INDEX,SUB,TYPE,ACCESS[,VALUE]
                       add an object to node ID; TYPE is u8, i8, u16, i16, u32, i32 or text,
                       ACCESS is rw, ro or wo

Faults (for tests; each may be given more than once):
  --fault ID[:INDEX[:SUB]],KIND[,times=N]
                       spoil the replies of node ID, or only those about one object. KIND is
                       noreply, delay=MS, dlc=N (wrong length), from=NODE (sent by another
                       node), noecho (index and subindex not echoed), abort=CODE, noise
                       (emergency, PDO, heartbeat, NMT and SYNC frames before the reply) or
                       segabort=K[/CODE] (abort at segment request K of a segmented upload,
                       default code 0x05040000). times=N: only the next N replies (default: all)
  --tunnel-fault tcp|pty,KIND[,times=N]
                       spoil frames sent on the tunnel: junk (junk bytes before the frame),
                       split (one byte per write), badsum (wrong checksum), stop (the frame
                       stops after 9 bytes) or close (tcp only: the connection is closed).
                       times=N: only the next N frames (default 1; 0 = all)

Options:
  --standard-dlc       answer every SDO request with 8 data bytes, as standard CiA 301 servers do
  --save-time MS       time the save (0x1010:1) and load (0x1011:1) commands take (default 100)
  --help               show this text

Numbers are decimal or hexadecimal with 0x. On start drivesim prints one line per endpoint
("vcan NAME", "tcp ADDR:PORT", "pty PATH"), then "ready", and runs until SIGINT or SIGTERM.
)";
}

std::optional<uint32_t> parseNumber(const std::string& text, uint32_t max) {
  std::string_view s = text;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc() || end != s.data() + s.size() || value > max) return std::nullopt;
  return uint32_t(value);
}

namespace {

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

std::string parseNode(const std::string& option, NodeConfig& node) {
  const auto parts = splitCommas(option);
  const auto id = parseNumber(parts[0], 127);
  if (!id || *id == 0) return "invalid node id '" + parts[0] + "' (1..127)";
  node.id = uint8_t(*id);
  std::optional<std::string> features;
  std::optional<std::string> version;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == "silent") {
      node.silent = true;
      continue;
    }
    const size_t eq = part.find('=');
    if (eq == std::string::npos) return "invalid node key '" + part + "' (KEY=VALUE expected)";
    const std::string key = part.substr(0, eq);
    const std::string value = part.substr(eq + 1);
    if (key == "version") {
      version = value;
    } else if (key == "preset") {
      const auto preset = findDrivePreset(value);
      if (!preset) return "unknown preset '" + value + "'";
      node.productCode = preset->productCode;
      node.softwareVersion = std::string(preset->version);
      node.dictionary = DictionaryKind::Tables;
    } else if (key == "dict") {
      if (value != "basic" && value != "tables") return "invalid dict '" + value + "' (basic or tables)";
      node.dictionary = value == "basic" ? DictionaryKind::Basic : DictionaryKind::Tables;
    } else if (key == "features") {
      if (!featureName(value, "")) return "unknown features '" + value + "' (FS00A5, FS80A5 or QR4X)";
      features = value;
    } else if (key == "name") {
      node.deviceName = value;
    } else if (key == "hw") {
      node.hardwareVersion = value;
    } else if (key == "heartbeat") {
      const auto n = parseNumber(value, 0xFFFF);
      if (!n) return "invalid heartbeat '" + value + "'";
      node.heartbeatMs = uint16_t(*n);
    } else {
      uint32_t* field = key == "product"    ? &node.productCode
                        : key == "revision" ? &node.revision
                        : key == "vendor"   ? &node.vendorId
                        : key == "serial"   ? &node.serialNumber
                        : key == "devtype"  ? &node.deviceType
                                            : nullptr;
      if (!field) return "unknown node key '" + key + "'";
      const auto n = parseNumber(value);
      if (!n) return "invalid number '" + value + "' for " + key;
      *field = *n;
    }
  }
  // The version and the feature tags hold whatever the order of the keys.
  if (version) node.softwareVersion = *version;
  if (features) node.deviceName = *featureName(*features, node.deviceName);
  return {};
}

std::string parseObject(const std::string& option, ObjectSpec& object) {
  const auto parts = splitCommas(option);
  if (parts.size() < 5 || parts.size() > 6) return "invalid object '" + option + "' (ID,INDEX,SUB,TYPE,ACCESS[,VALUE])";
  const auto node = parseNumber(parts[0], 127);
  const auto index = parseNumber(parts[1], 0xFFFF);
  const auto sub = parseNumber(parts[2], 0xFF);
  const auto type = parseValueType(parts[3]);
  const auto access = parseAccess(parts[4]);
  if (!node || *node == 0 || !index || !sub || !type || !access) return "invalid object '" + option + "'";
  object.node = uint8_t(*node);
  object.index = uint16_t(*index);
  object.sub = uint8_t(*sub);
  object.type = *type;
  object.access = *access;
  if (parts.size() == 6) {
    if (*type == ValueType::Text) {
      object.text = parts[5];
    } else if (!parts[5].empty() && parts[5][0] == '-') {
      // A negative value of a signed object, kept as its two's complement bits.
      const auto magnitude = parseNumber(parts[5].substr(1), 0x80000000u);
      if (!magnitude) return "invalid value '" + parts[5] + "'";
      object.value = uint32_t(0u - *magnitude);
    } else {
      const auto value = parseNumber(parts[5]);
      if (!value) return "invalid value '" + parts[5] + "'";
      object.value = *value;
    }
  }
  return {};
}

std::string parseFault(const std::string& option, FaultSpec& out) {
  const auto parts = splitCommas(option);
  if (parts.size() < 2) return "invalid fault '" + option + "' (ID[:INDEX[:SUB]],KIND expected)";
  // Target: node, optionally index and subindex.
  std::vector<std::string> target;
  for (size_t start = 0;;) {
    const size_t colon = parts[0].find(':', start);
    target.push_back(parts[0].substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  const auto node = parseNumber(target[0], 127);
  if (target.size() > 3 || !node || *node == 0) return "invalid fault target '" + parts[0] + "'";
  out.node = uint8_t(*node);
  if (target.size() > 1) {
    const auto index = parseNumber(target[1], 0xFFFF);
    if (!index) return "invalid fault target '" + parts[0] + "'";
    out.index = uint16_t(*index);
  }
  if (target.size() > 2) {
    const auto sub = parseNumber(target[2], 0xFF);
    if (!sub) return "invalid fault target '" + parts[0] + "'";
    out.sub = uint8_t(*sub);
  }
  const std::string& kind = parts[1];
  const size_t eq = kind.find('=');
  const std::string name = kind.substr(0, eq);
  const std::string arg = eq == std::string::npos ? "" : kind.substr(eq + 1);
  auto number = [&](uint32_t max) { return parseNumber(arg, max); };
  if (name == "noreply" && arg.empty()) {
    out.fault = Fault::noReply();
  } else if (name == "noecho" && arg.empty()) {
    out.fault = Fault::noEcho();
  } else if (name == "noise" && arg.empty()) {
    out.fault = Fault::framesBefore(busNoise(out.node));
  } else if (name == "delay" && number(600000)) {
    out.fault = Fault::delay(*number(600000));
  } else if (name == "dlc" && number(8)) {
    out.fault = Fault::wrongDlc(uint8_t(*number(8)));
  } else if (name == "from" && number(127)) {
    out.fault = Fault::fromNode(uint8_t(*number(127)));
  } else if (name == "abort" && number(0xFFFFFFFF)) {
    out.fault = Fault::abort(*number(0xFFFFFFFF));
  } else if (name == "segabort") {
    const size_t slash = arg.find('/');
    const auto segment = parseNumber(arg.substr(0, slash), 255);
    const auto code = slash == std::string::npos ? std::optional<uint32_t>(0x05040000) : parseNumber(arg.substr(slash + 1));
    if (!segment || *segment == 0 || !code) return "invalid segabort '" + arg + "' (K[/CODE] expected)";
    out.fault = Fault::abortAtSegment(*segment, *code);
  } else {
    return "invalid fault kind '" + kind + "'";
  }
  for (size_t i = 2; i < parts.size(); ++i) {
    const auto times = parts[i].rfind("times=", 0) == 0 ? parseNumber(parts[i].substr(6)) : std::nullopt;
    if (!times) return "invalid fault option '" + parts[i] + "' (times=N expected)";
    out.fault.times = *times;
  }
  return {};
}

std::string parseTunnelFault(const std::string& option, TunnelFaultSpec& out) {
  const auto parts = splitCommas(option);
  if (parts.size() < 2) return "invalid tunnel fault '" + option + "' (tcp|pty,KIND expected)";
  if (parts[0] == "tcp")
    out.endpoint = EndpointKind::Tcp;
  else if (parts[0] == "pty")
    out.endpoint = EndpointKind::Pty;
  else
    return "invalid tunnel fault endpoint '" + parts[0] + "' (tcp or pty)";
  static const std::map<std::string, TunnelFaultKind> kinds{{"junk", TunnelFaultKind::JunkBefore},
                                                            {"split", TunnelFaultKind::SplitBytes},
                                                            {"badsum", TunnelFaultKind::BadChecksum},
                                                            {"stop", TunnelFaultKind::StopMidFrame},
                                                            {"close", TunnelFaultKind::CloseConnection}};
  auto kind = kinds.find(parts[1]);
  if (kind == kinds.end()) return "invalid tunnel fault kind '" + parts[1] + "'";
  if (kind->second == TunnelFaultKind::CloseConnection && out.endpoint != EndpointKind::Tcp)
    return "the close fault is for tcp only";
  out.fault.kind = kind->second;
  for (size_t i = 2; i < parts.size(); ++i) {
    const auto times = parts[i].rfind("times=", 0) == 0 ? parseNumber(parts[i].substr(6)) : std::nullopt;
    if (!times) return "invalid tunnel fault option '" + parts[i] + "' (times=N expected)";
    out.fault.times = *times;
  }
  return {};
}

}  // namespace

CliResult parseCommandLine(const std::vector<std::string>& args) {
  CliResult r;
  CliOptions& o = r.options;
  std::set<uint8_t> ids;
  auto fail = [&](std::string message) {
    r.error = std::move(message);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--standard-dlc") {
      o.standardDlc = true;
    } else if (a == "--pty") {
      // The link is optional: a following argument that is not an option is it.
      if (hasValue && args[i + 1].rfind("--", 0) != 0)
        o.pty.push_back(args[++i]);
      else
        o.pty.emplace_back();
    } else if (a == "--vcan" || a == "--tcp" || a == "--node" || a == "--object" || a == "--save-time" ||
               a == "--fault" || a == "--tunnel-fault") {
      if (!hasValue) return fail(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--vcan") {
        if (v.empty() || v.find('/') != std::string::npos) return fail("invalid virtual channel name '" + v + "'");
        o.vcan.push_back(v);
      } else if (a == "--tcp") {
        const size_t colon = v.rfind(':');
        const auto port = colon == std::string::npos ? std::nullopt : parseNumber(v.substr(colon + 1), 0xFFFF);
        if (!port) return fail("invalid TCP address '" + v + "' (HOST:PORT expected)");
        o.tcp.push_back(TcpSpec{v.substr(0, colon), uint16_t(*port)});
      } else if (a == "--node") {
        NodeConfig node;
        if (std::string e = parseNode(v, node); !e.empty()) return fail(e);
        if (!ids.insert(node.id).second) return fail("node " + std::to_string(node.id) + " given twice");
        o.nodes.push_back(node);
      } else if (a == "--fault") {
        FaultSpec fault;
        if (std::string e = parseFault(v, fault); !e.empty()) return fail(e);
        o.faults.push_back(fault);
      } else if (a == "--tunnel-fault") {
        TunnelFaultSpec fault;
        if (std::string e = parseTunnelFault(v, fault); !e.empty()) return fail(e);
        o.tunnelFaults.push_back(fault);
      } else if (a == "--object") {
        ObjectSpec object;
        if (std::string e = parseObject(v, object); !e.empty()) return fail(e);
        o.objects.push_back(object);
      } else {
        const auto ms = parseNumber(v);
        if (!ms) return fail("invalid time '" + v + "'");
        o.saveTimeMs = *ms;
      }
    } else {
      return fail("unknown argument '" + a + "'");
    }
  }
  if (o.help) return r;
  if (o.vcan.empty() && o.tcp.empty() && o.pty.empty()) return fail("no endpoint: give --vcan, --tcp or --pty");
  for (const ObjectSpec& object : o.objects)
    if (!ids.count(object.node)) return fail("--object names node " + std::to_string(object.node) + ", which is not given");
  for (const FaultSpec& fault : o.faults)
    if (!ids.count(fault.node)) return fail("--fault names node " + std::to_string(fault.node) + ", which is not given");
  return r;
}

}  // namespace drivesim
