"""Anonymous read-only FTP server on 127.0.0.1 for the updater tests.

usage: ftpserver.py <port> <folder> <bytes-per-second, 0 for unthrottled>

With port 0 the system picks a free port; the port listened on is printed on its own line.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port = int(sys.argv[1])
    folder = sys.argv[2]
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(folder)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.masquerade_address = None
    if rate > 0:
        dtp = ThrottledDTPHandler
        dtp.read_limit = rate
        dtp.write_limit = rate
        handler.dtp_handler = dtp
    server = FTPServer(("127.0.0.1", port), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
