#!/usr/bin/env bash
# pymodbus, a second Modbus master none of us wrote, reads and writes the simulator over
# Modbus TCP, RTU and ASCII, including the general references (function 20).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/link_lib.sh"
py=/usr/bin/python3
if ! "$py" -c 'import pymodbus, serial' 2>/dev/null; then
  echo "SKIP: Debian's python3-pymodbus and python3-serial are not installed"
  exit 0
fi

sim_start --tcp 0 --serial COM1=rtu --serial COM2=ascii
port=$SIM_TCP
cd "$E2E_WORK"

timeout 60 "$py" - "$port" <<'PY'
import sys
from pymodbus.client import ModbusTcpClient, ModbusSerialClient
from pymodbus.file_message import FileRecord, ReadFileRecordRequest
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer

def check(what, ok):
    if not ok:
        print("FAIL:", what)
        sys.exit(1)

tcp = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=10)
check("tcp connect", tcp.connect())
r = tcp.read_holding_registers(8175, 13, slave=255)
check("identity over TCP", not r.isError() and r.registers[12] == 0x9990)
text = b"".join(w.to_bytes(2, "big") for w in r.registers[1:11]).decode()
check("identity text " + repr(text), text.startswith("VARN"))
check("write over TCP", not tcp.write_registers(199, [1, 2, 3], slave=255).isError())

for name, method, framer in (("COM1", "rtu", ModbusRtuFramer), ("COM2", "ascii", ModbusAsciiFramer)):
    c = ModbusSerialClient(framer=framer, port=name, baudrate=9600, parity="N", timeout=10)
    check(name + " open", c.connect())
    r = c.read_holding_registers(199, 3, slave=1)
    check(method + " read " + str(r), not r.isError() and r.registers == [1, 2, 3])
    check(method + " write", not c.write_registers(209, [method == "rtu" and 5 or 6], slave=1).isError())
    r = c.read_input_registers(8175, 1, slave=1)
    check(method + " input register 8176", not r.isError() and r.registers == [0x8001])
    c.close()

r = tcp.read_holding_registers(209, 1, slave=255)
check("serial writes seen over TCP", r.registers == [6])

req = ReadFileRecordRequest([FileRecord(reference_type=6, file_number=60100, record_number=0, record_length=1)], slave=255)
r = tcp.execute(req)
check("file 60100 over TCP " + str(r), not r.isError() and r.records[0].record_data[0:2] == b"\x00\x0d")
r = tcp.read_holding_registers(0, 126, slave=255)
check("126 registers refused", r.isError())
tcp.close()
print("PASS")
PY
