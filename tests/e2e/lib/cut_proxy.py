#!/usr/bin/env python3
"""A TCP proxy for the fault scripts: listens on a free loopback port (written
to PORT_FILE) and forwards to 127.0.0.1:TARGET. On SIGUSR1 it cuts every
connection (a reset) and, for BLACKOUT seconds, closes each new one at once,
as a dead link would; then it forwards again.

    cut_proxy.py TARGET PORT_FILE BLACKOUT
"""
import asyncio
import os
import signal
import socket
import struct
import sys
import time

target, port_file, blackout = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
dark_until = 0.0
links = set()


def reset(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        # Linger 0: the close sends a reset, as a link that breaks does.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    writer.close()


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def serve(reader, writer):
    if time.monotonic() < dark_until:
        reset(writer)
        return
    try:
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError:
        reset(writer)
        return
    pair = (writer, up_writer)
    links.add(pair)
    await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))
    links.discard(pair)


def cut():
    global dark_until
    dark_until = time.monotonic() + blackout
    for down, up in list(links):
        reset(down)
        reset(up)
    links.clear()
    print(f"cut every connection; dark for {blackout} s", flush=True)


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    asyncio.get_running_loop().add_signal_handler(signal.SIGUSR1, cut)
    port = server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(f"{port}\n")
    os.rename(port_file + ".tmp", port_file)
    async with server:
        await server.serve_forever()


asyncio.run(main())
