#!/usr/bin/python3
"""A Modbus slave from Debian's pymodbus, serving as a peer for the link tests.

modbus_server.py tcp PORT | rtu DEVICE | ascii DEVICE

Holding register at address a holds 3a + 1, input register at address a holds 1000 + a, for
addresses 0 to 199; anything beyond answers with exception 2. Prints "ready" once it serves.
"""
import asyncio
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer

SIZE = 200


def make_context():
    slave = ModbusSlaveContext(
        hr=ModbusSequentialDataBlock(0, [3 * a + 1 for a in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [1000 + a for a in range(SIZE)]),
        zero_mode=True)
    return ModbusServerContext(slaves=slave, single=True)


async def main():
    mode, where = sys.argv[1], sys.argv[2]
    context = make_context()
    if mode == "tcp":
        server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", int(where)),
                                           defer_start=True)
        print("ready", flush=True)
        await server.serve_forever()
    else:
        framer = ModbusRtuFramer if mode == "rtu" else ModbusAsciiFramer
        server = await StartAsyncSerialServer(context=context, framer=framer, port=where,
                                              baudrate=9600, parity="N", timeout=0.005,
                                              defer_start=True)
        await server.start()
        print("ready", flush=True)
        await server.serve_forever()


asyncio.run(main())
