// The least that any server can do for a request: poll, receive it and send it back. The argument is the port.
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return EXIT_FAILURE;
    sockaddr_in address{AF_INET, htons(static_cast<in_port_t>(std::atoi(argv[1]))), {htonl(INADDR_LOOPBACK)}};
    auto* const peer = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    pollfd slot{socket(AF_INET, SOCK_DGRAM, 0), POLLIN, 0};
    if (bind(slot.fd, peer, size) != 0)
        return EXIT_FAILURE;
    static char datagram[65535];
    while (poll(&slot, 1, -1) > 0)
        if (const ssize_t length = recvfrom(slot.fd, datagram, sizeof datagram, 0, peer, &size); length >= 0)
            sendto(slot.fd, datagram, static_cast<size_t>(length), 0, peer, size);
    return EXIT_FAILURE;
}
