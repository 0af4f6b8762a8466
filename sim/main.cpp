// drivesim: simulated CANopen servo drives behind a virtual CAN channel, TCP and a pseudo-terminal.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "sim/cli.h"
#include "sim/simulator.h"

// Exit status 0 follows a signal or the help text, 2 a bad command line or an input for an axis
// that is not there, 1 an endpoint that could not be served.
int main(int argc, char** argv)
{
    using namespace drivesim;
    const CliResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Help wins over a parse error when both are set, so the usage text still goes to stdout with
    // status 0.
    if (parsed.options.help) {
        std::cout << usageText();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "drivesim: " << parsed.error << "\n"
                  << "Try 'drivesim --help'.\n";
        return 2;
    }
    const CliOptions& o = parsed.options;

    // The signals are taken by sigwait below; the loop thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before sim.start(), so a signal during setup stays pending until sigwait takes it;
    // unblocked, SIGINT would end the process before sim.stop() could run.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a connection whose peer has gone then fails with EPIPE instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);

    Simulator sim;
    if (o.standardDlc)
        sim.setStandardDlc(true);
    if (o.saveTimeMs)
        sim.setSaveProcessingMs(*o.saveTimeMs);
    if (o.eraseTimeMs || o.rebootTimeMs || o.rebootNever) {
        // Starting from the present options keeps those the command line does not name; the never
        // flag is applied last and so overrides a reboot time.
        FirmwareOptions firmware = sim.firmwareOptions();
        if (o.eraseTimeMs)
            firmware.eraseMs = *o.eraseTimeMs;
        if (o.rebootTimeMs)
            firmware.rebootMs = *o.rebootTimeMs;
        if (o.rebootNever)
            firmware.rebootMs.reset();
        sim.setFirmwareOptions(firmware);
    }
    for (const NodeConfig& node : o.nodes)
        sim.addNode(node);
    for (const ObjectOption& object : o.objects) {
        sim.withNode(object.node, [&](Node& node) {
            if (object.type == ValueType::Text)
                node.objects().addText(object.index, object.sub, object.access, object.text);
            else
                node.objects().add(object.index, object.sub, object.type, object.access,
                                   object.value);
        });
    }
    for (const InputOption& input : o.inputs) {
        // Stays false when the callback finds no axis or the axis refuses the analog channel; raw
        // inputs count as found through the comma expression.
        bool found = false;
        sim.withNode(input.node, [&](Node& node) {
            Axis* axis = node.axis(input.axis);
            if (!axis)
                return;
            found = input.analogChannel
                        ? axis->setAnalogInput(*input.analogChannel, uint16_t(input.value))
                        : (axis->setRawInputs(input.value), true);
        });
        if (!found) {
            std::cerr << "drivesim: node " << int(input.node) << " has no axis " << int(input.axis)
                      << (input.analogChannel ? " with analog inputs" : "") << "\n";
            return 2;
        }
    }
    for (const FaultOption& f : o.faults) {
        if (f.index)
            sim.injectFault(f.node, *f.index, f.sub, f.fault);
        else
            sim.injectFault(f.node, f.fault);
    }
    for (const TunnelFaultOption& f : o.tunnelFaults)
        sim.injectTunnelFault(f.endpoint, f.fault);
    try {
        for (const std::string& name : o.vcan)
            std::cout << sim.serveVcan(name) << "\n";
        for (const TcpOption& tcp : o.tcp)
            std::cout << sim.serveTcp(tcp.host, tcp.port) << "\n";
        for (const std::string& link : o.pty)
            std::cout << sim.servePty(link) << "\n";
    } catch (const std::exception& e) {
        // Pushes out the endpoint lines already printed before the error goes to stderr, which
        // keeps their order on a shared terminal.
        std::cout.flush();
        std::cerr << "drivesim: " << e.what() << "\n";
        return 1;
    }
    sim.start();
    // std::endl flushes, so a program waiting on a pipe sees the line at once.
    std::cout << "ready" << std::endl;

    int sig = 0;
    sigwait(&signals, &sig);
    sim.stop();
    return 0;
}
