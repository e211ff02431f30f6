#!/usr/bin/python3
"""A Modbus slave from Debian's pymodbus without the module's signature: 10000 holding
registers, all zero, for the end-to-end tests of the link.

plain_modbus.py tcp PORT | rtu DEVICE

Prints "ready" once it serves.
"""
import asyncio
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer


async def main():
    mode, where = sys.argv[1], sys.argv[2]
    slave = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0] * 10000), zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    if mode == "tcp":
        server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", int(where)),
                                           defer_start=True)
    else:
        server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer,
                                              port=where, baudrate=9600, timeout=0.005,
                                              defer_start=True)
        await server.start()
    print("ready", flush=True)
    await server.serve_forever()


asyncio.run(main())
