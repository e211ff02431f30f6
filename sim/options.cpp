/*
 * Parses the command line into Options, taking each value either as the next argument or after '='
 * in "--name=value", checking it against its range, and stopping at the first bad argument with a
 * one-line message. Serial links come as NAME=PROTO, names COM1 to COM40 and protocols named as
 * ProtocolName returns them; a name may be given only once. Fault texts go to FaultPlan::Add.
 * Unless help or version is asked for, TCP or at least one serial link is required.
 */
#include "options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace sim {

const char USAGE[] =
    "usage: varnsim [options]\n"
    "Simulates a VARN module: its register map, Modbus TCP, and on pseudo-terminals exposed\n"
    "as COMn links in the working directory Modbus RTU and ASCII, Sy/Max, the gateway's text\n"
    "commands and the firmware loader. Prints \"ready\" (with \" tcp=PORT\" when it serves\n"
    "TCP) once every port listens; ends on SIGTERM or SIGINT, removing its COMn links.\n"
    "SIGUSR1 prints the fault counts so far on standard error.\n"
    "\n"
    "  --tcp PORT            serve Modbus TCP on 127.0.0.1:PORT (0: a free port)\n"
    "  --port-file FILE      write the TCP port number to FILE before \"ready\"\n"
    "  --serial NAME=PROTO   a serial link NAME (COM1 to COM40) speaking PROTO: rtu, ascii,\n"
    "                        symax, gateway or loader (repeatable)\n"
    "  --drop N              PORT 1 drop: the Modbus slave address on serial links (default 1;\n"
    "                        255, the module itself, is answered too)\n"
    "  --identity TEXT       identity text, up to 20 characters (default \"VARN 2.10\")\n"
    "  --crc                 Sy/Max error check CRC instead of BCC (PORT 1 flag word bit 0)\n"
    "  --no-eeprom           leave the EEPROM command (0xC5C5 to register 8174) unanswered\n"
    "  --card-type TEXT      card type the loader reports for :N (default \"VARN\")\n"
    "  --revision TEXT       firmware revision the loader reports for :R (default \"2.10\")\n"
    "  --pace [BAUD]         send and receive serial bytes at wire speed: BAUD, or the rate\n"
    "                        the master set on its end of the line\n"
    "  --fault FAULT         inject a fault (repeatable); counts are printed on exit\n"
    "  --help, --version\n"
    "\n";

// The same names serve for parsing --serial and for printing; a value outside the enum gives "?".
const char *ProtocolName(SerialProtocol protocol)
{
    switch (protocol) {
    case PROTO_RTU: return "rtu";
    case PROTO_ASCII: return "ascii";
    case PROTO_SYMAX: return "symax";
    case PROTO_GATEWAY: return "gateway";
    case PROTO_LOADER: return "loader";
    }
    return "?";
}

namespace {

bool AllDigits(const char *s)
{
    // Empty text is refused, and at most 9 digits keeps strtoul below overflow even for a 32-bit
    // unsigned long.
    if (!*s || std::strlen(s) > 9)
        return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return false;
    return true;
}

// Only plain decimal digits pass: no sign, spaces or hexadecimal.
bool ParseUnsigned(const char *s, unsigned long max, unsigned long &out)
{
    if (!AllDigits(s))
        return false;
    out = std::strtoul(s, nullptr, 10);
    return out <= max;
}

bool ParseSerial(const std::string &arg, SerialLinkOption &link, std::string &error)
{
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        error = "--serial wants NAME=PROTOCOL, got \"" + arg + "\"";
        return false;
    }
    // The name ends at the first '='; everything after it is the protocol text.
    link.name = arg.substr(0, eq);
    std::string proto = arg.substr(eq + 1);
    unsigned long n = 0;
    if (link.name.size() < 4 || link.name.compare(0, 3, "COM") != 0 ||
        !ParseUnsigned(link.name.c_str() + 3, 40, n) || n < 1 || link.name[3] == '0') {
        error = "serial link name must be COM1 to COM40, got \"" + link.name + "\"";
        return false;
    }
    static const SerialProtocol all[] = {PROTO_RTU, PROTO_ASCII, PROTO_SYMAX, PROTO_GATEWAY,
                                         PROTO_LOADER};
    for (SerialProtocol p : all) {
        if (proto == ProtocolName(p)) {
            link.protocol = p;
            return true;
        }
    }
    error = "unknown serial protocol \"" + proto + "\" (rtu, ascii, symax, gateway, loader)";
    return false;
}

} // namespace

bool ParseOptions(int argc, char **argv, Options &o, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        std::string inlineValue;
        bool hasInline = false;
        size_t eq = opt.find('=');
        // Only options starting with "--" are split at '=': "--tcp=502" becomes "--tcp" with value
        // "502". Options without a value accept and ignore one given this way.
        if (opt.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            inlineValue = opt.substr(eq + 1);
            opt.resize(eq);
            hasInline = true;
        }
        // Takes the inline value if there is one, otherwise consumes the next argument by
        // advancing i.
        auto value = [&](std::string &out) {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = opt + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        unsigned long n = 0;
        if (opt == "--help" || opt == "-h") {
            o.help = true;
        } else if (opt == "--version") {
            o.version = true;
        } else if (opt == "--tcp") {
            if (!value(v))
                return false;
            if (!ParseUnsigned(v.c_str(), 65535, n)) {
                error = "--tcp wants a port number 0 to 65535, got \"" + v + "\"";
                return false;
            }
            // Port 0 asks for a free port; -1 stays the default for no TCP server.
            o.tcpPort = int(n);
        } else if (opt == "--port-file") {
            if (!value(o.portFile))
                return false;
        } else if (opt == "--serial") {
            SerialLinkOption link;
            if (!value(v) || !ParseSerial(v, link, error))
                return false;
            for (const SerialLinkOption &other : o.serial) {
                if (other.name == link.name) {
                    error = "serial link " + link.name + " given twice";
                    return false;
                }
            }
            o.serial.push_back(link);
        } else if (opt == "--drop") {
            if (!value(v))
                return false;
            // Drops 1 to 247 only; 255 is answered anyway as the module itself.
            if (!ParseUnsigned(v.c_str(), 247, n) || n < 1) {
                error = "--drop wants a number 1 to 247, got \"" + v + "\"";
                return false;
            }
            o.module.drop = uint16_t(n);
        } else if (opt == "--identity") {
            if (!value(v))
                return false;
            // The limit counts bytes, not characters, for multibyte text.
            if (v.size() > 20) {
                error = "--identity: at most 20 characters";
                return false;
            }
            o.module.identity = v;
        } else if (opt == "--crc") {
            o.module.crcErrorCheck = true;
        } else if (opt == "--no-eeprom") {
            o.module.eepromEquipped = false;
        } else if (opt == "--card-type" || opt == "--revision") {
            if (!value(v))
                return false;
            if (v.empty() || v.size() > 19) {
                error = opt + ": 1 to 19 characters";
                return false;
            }
            (opt == "--card-type" ? o.cardType : o.firmwareRevision) = v;
        } else if (opt == "--pace") {
            o.pace = true;
            // The rate is optional: the next argument is taken only when it is all digits, so
            // "--pace --tcp 502" leaves --tcp as the next option. Without one, paceBaud stays 0,
            // the master's rate.
            const char *rate = hasInline ? inlineValue.c_str()
                               : (i + 1 < argc && AllDigits(argv[i + 1])) ? argv[++i] : nullptr;
            if (rate) {
                // An inline value is checked here, so "--pace=fast" fails while a following
                // non-digit argument is left alone.
                if (!ParseUnsigned(rate, 4000000, n) || n < 50) {
                    error = std::string("--pace wants a baud rate 50 to 4000000, got \"") + rate + "\"";
                    return false;
                }
                o.paceBaud = unsigned(n);
            }
        } else if (opt == "--fault") {
            if (!value(v) || !o.faults.Add(v, error))
                return false;
        } else {
            // The argument is reported as typed, with any "=value".
            error = "unknown option \"" + std::string(argv[i]) + "\" (see --help)";
            return false;
        }
    }
    // Help and version need nothing to serve.
    if (!o.help && !o.version && o.tcpPort < 0 && o.serial.empty()) {
        error = "nothing to serve: give --tcp PORT and/or --serial NAME=PROTOCOL";
        return false;
    }
    return true;
}

} // namespace sim
