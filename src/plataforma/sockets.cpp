/*
 * Wraps Linux TCP sockets: free functions create listening, accepted and connected SocketTcp
 * objects, and the members set options, send and receive. Sends go through enviar_todo or
 * enviar_partes. When a minimum rate is set, those sends stop blocking, and each EAGAIN passes
 * control to esperar_escritura. It polls for writability while comparing elapsed time with the
 * bytes the kernel no longer holds in the send queue. inicio_ritmo_ and enviados_ are shared by
 * these paths and reset by fijar_ritmo_minimo, so the rate is measured from the sends after that
 * call.
 */
#include "plataforma/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ridazer::plataforma {
namespace {

// Splits the span for SO_RCVTIMEO/SO_SNDTIMEO: 2500 ms gives 2 s and 500000 µs. A negative span
// becomes zero, which these options take as no timeout.
timeval a_timeval(std::chrono::milliseconds plazo) {
    timeval tv{};
    auto ms = plazo.count() < 0 ? 0 : plazo.count();
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// inet_pton needs a NUL-terminated string, hence the copy. It returns 1 only for a well-formed
// dotted IPv4 address, so host names are rejected.
bool direccion_ipv4(std::string_view texto, std::uint16_t puerto, sockaddr_in& dir) {
    std::memset(&dir, 0, sizeof dir);
    dir.sin_family = AF_INET;
    dir.sin_port = htons(puerto);
    std::string t(texto);
    return inet_pton(AF_INET, t.c_str(), &dir.sin_addr) == 1;
}

}  // namespace

std::string texto_error_sistema(int codigo) {
    char buf[256];
    // strerror_r de GNU devuelve el puntero al texto.
    const char* t = strerror_r(codigo, buf, sizeof buf);
    return std::string(t) + " (os error " + std::to_string(codigo) + ")";
}

// Clearing the cached peer facts stops par_es_bucle_local and par_ipv4 from answering with values
// seen on the closed connection.
void SocketTcp::cerrar() {
    descriptor_.cerrar();
    par_local_ = -1;
    par_ipv4_ = 0;
    // Sólo si lo hay: otro hilo aún puede estar enviando (sin ritmo) por este socket al cerrarlo.
    if (ritmo_) fijar_ritmo_minimo(std::nullopt);
}

void SocketTcp::sin_retardo() {
    int uno = 1;
    (void)::setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
}

void SocketTcp::plazo_recepcion(std::chrono::milliseconds plazo) {
    timeval tv = a_timeval(plazo);
    (void)::setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void SocketTcp::plazo_envio(std::chrono::milliseconds plazo) {
    timeval tv = a_timeval(plazo);
    (void)::setsockopt(fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Clearing the start time and the counter makes the rate apply only to bytes sent after this call;
// the clock starts at the next counted send.
void SocketTcp::fijar_ritmo_minimo(std::optional<RitmoMinimo> ritmo) {
    ritmo_ = ritmo;
    inicio_ritmo_.reset();
    enviados_ = 0;
}

void SocketTcp::contar_enviados(std::size_t n) {
    if (!inicio_ritmo_) inicio_ritmo_ = std::chrono::steady_clock::now();
    enviados_ += n;
}

// SIOCOUTQ gives the bytes still queued for sending or acknowledgement. Subtracting them from the
// count gives what reached the peer: 10000 sent with 3000 queued gives 7000. If the ioctl fails,
// everything counted is taken as delivered.
std::uint64_t SocketTcp::entregados() const {
    int en_cola = 0;
    if (::ioctl(fd(), SIOCOUTQ, &en_cola) != 0 || en_cola < 0) return enviados_;
    const auto pendientes = static_cast<std::uint64_t>(en_cola);
    return enviados_ > pendientes ? enviados_ - pendientes : 0;
}

bool SocketTcp::esperar_escritura() {
    using namespace std::chrono;
    // Entre dos miradas a lo entregado no pasa más de esto: el límite del ritmo
    // avanza mientras el otro extremo recibe, aunque el socket aún no admita más.
    constexpr milliseconds MIRADA{200};
    // Requires ritmo_ to be set, as both callers check. The clock starts here when the very first
    // send already returned EAGAIN.
    if (!inicio_ritmo_) inicio_ritmo_ = steady_clock::now();
    const auto inicio = *inicio_ritmo_;
    // Clamping to at least 1 keeps the division below finite when bytes_por_segundo is 0.
    const std::uint64_t piso = std::max<std::uint64_t>(1, ritmo_->bytes_por_segundo);
    // El plazo de cada envío del socket (SO_SNDTIMEO): tiempo máximo sin que nada llegue al otro extremo.
    std::optional<milliseconds> plazo_envio;
    timeval tv{};
    socklen_t largo = sizeof tv;
    // A zero SO_SNDTIMEO means no send timeout, so only a positive value limits the time without
    // progress.
    if (::getsockopt(fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &largo) == 0 && (tv.tv_sec > 0 || tv.tv_usec > 0))
        plazo_envio = milliseconds(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    std::uint64_t visto = entregados();
    auto ultimo_avance = steady_clock::now();
    for (;;) {
        const auto ahora = steady_clock::now();
        const std::uint64_t entregado = entregados();
        if (entregado != visto) {
            visto = entregado;
            ultimo_avance = ahora;
        }
        // Pasada la gracia, la media de lo entregado no baja del piso.
        const auto permitido = std::max<milliseconds>(
            ritmo_->gracia, milliseconds(static_cast<milliseconds::rep>(static_cast<double>(entregado) * 1000.0 /
                                                                        static_cast<double>(piso))));
        // The deadline grows with delivery. With a 10000 ms grace and 4096 B/s, 81920 delivered
        // bytes allow 20000 ms from the first send. Until 40960 bytes are delivered, the grace
        // alone decides.
        const auto limite = inicio + permitido;
        if (ahora >= limite) return false;
        // Sleeps until just past the deadline, but never more than MIRADA, so the delivered count
        // is checked again at least every 200 ms.
        auto espera = std::min(duration_cast<milliseconds>(limite - ahora) + 1ms, MIRADA);
        if (plazo_envio) {
            const auto sin_avance = duration_cast<milliseconds>(ahora - ultimo_avance);
            if (sin_avance >= *plazo_envio) return false;
            espera = std::min(espera, *plazo_envio - sin_avance);
        }
        pollfd p{fd(), POLLOUT, 0};
        // Waits at least 1 ms so a zero from rounding down does not spin. Any ready event returns
        // true, including an error or hangup, which the next send reports; a timeout loops to
        // check the limits again.
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(1, espera.count())));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool SocketTcp::enviar_todo(std::string_view datos) {
    // With a rate, the send must not block inside the kernel, so EAGAIN goes to esperar_escritura.
    // Without one, the send blocks, and an expired SO_SNDTIMEO shows up as EAGAIN and fails.
    const int banderas = MSG_NOSIGNAL | (ritmo_ ? MSG_DONTWAIT : 0);
    const char* p = datos.data();
    std::size_t quedan = datos.size();
    while (quedan > 0) {
        ssize_t n = ::send(fd(), p, quedan, banderas);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (ritmo_ && (errno == EAGAIN || errno == EWOULDBLOCK) && esperar_escritura()) continue;
            return false;
        }
        if (ritmo_) contar_enviados(static_cast<std::size_t>(n));
        p += n;
        quedan -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SocketTcp::enviar_partes(std::span<const std::string_view> partes) {
    // At most 64 non-empty parts go into one sendmsg; later iterations send the rest.
    constexpr std::size_t MAX_IOV = 64;
    const int banderas = MSG_NOSIGNAL | (ritmo_ ? MSG_DONTWAIT : 0);
    std::size_t i = 0;       // primera parte pendiente
    std::size_t hecho = 0;   // bytes ya enviados de la parte i
    while (i < partes.size()) {
        iovec iov[MAX_IOV];
        std::size_t n = 0;
        for (std::size_t k = i; k < partes.size() && n < MAX_IOV; ++k) {
            const std::string_view p = partes[k];
            std::size_t desde = k == i ? hecho : 0;
            if (p.size() == desde) continue;
            iov[n].iov_base = const_cast<char*>(p.data() + desde);
            iov[n].iov_len = p.size() - desde;
            ++n;
        }
        if (n == 0) return true;
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = n;
        ssize_t enviados = ::sendmsg(fd(), &msg, banderas);
        if (enviados < 0) {
            if (errno == EINTR) continue;
            if (ritmo_ && (errno == EAGAIN || errno == EWOULDBLOCK) && esperar_escritura()) continue;
            return false;
        }
        if (ritmo_) contar_enviados(static_cast<std::size_t>(enviados));
        // Avanza por las partes según lo enviado.
        auto resto = static_cast<std::size_t>(enviados);
        // Advances past what a possibly partial send took. With parts of 5, 3 and 10 bytes and 7
        // sent, part 0 is done and part 1 ends with hecho 2, so the next iovec starts 2 bytes into
        // it.
        while (i < partes.size()) {
            std::size_t queda = partes[i].size() - hecho;
            if (resto < queda) {
                hecho += resto;
                break;
            }
            resto -= queda;
            ++i;
            hecho = 0;
        }
    }
    return true;
}

long SocketTcp::recibir(char* destino, std::size_t capacidad) {
    for (;;) {
        // Blocks subject to SO_RCVTIMEO; EINTR is retried, and a timeout or any other error
        // becomes -1.
        ssize_t n = ::recv(fd(), destino, capacidad, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

long SocketTcp::recibir_antes_de(char* destino, std::size_t capacidad, std::chrono::milliseconds plazo) {
    // Lo habitual es que los datos ya hayan llegado: primero sin esperar.
    for (;;) {
        // Returns at once with data, end of stream (0) or a real error; only an empty queue goes
        // on to the wait.
        ssize_t n = ::recv(fd(), destino, capacidad, MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        break;
    }
    pollfd p{fd(), POLLIN, 0};
    for (;;) {
        // A zero or negative plazo makes poll return at once, so it only checks. A timeout gives
        // -1, the value recibir uses for errors.
        int ms = plazo.count() <= 0 ? 0 : static_cast<int>(plazo.count());
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        break;
    }
    return recibir(destino, capacidad);
}

std::uint16_t SocketTcp::puerto_local() const {
    sockaddr_storage dir{};
    socklen_t largo = sizeof dir;
    if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&dir), &largo) != 0) return 0;
    if (dir.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&dir)->sin_port);
    if (dir.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&dir)->sin6_port);
    return 0;
}

namespace {
// IPv4 loopback is tested on the top byte in host order. For IPv6, ::1 counts, and so does an
// IPv4-mapped ::ffff:127.x.x.x address, whose IPv4 part starts at byte 12.
bool direccion_es_bucle_local(const sockaddr_storage& dir) {
    if (dir.ss_family == AF_INET) {
        auto a = ntohl(reinterpret_cast<const sockaddr_in*>(&dir)->sin_addr.s_addr);
        return (a >> 24) == 127;
    }
    if (dir.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6*>(&dir)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
    }
    return false;
}
}  // namespace

bool SocketTcp::par_es_bucle_local() const {
    // An accepted connection answers from the value cached by aceptar. Other sockets call
    // getpeername on every call and return false if it fails.
    if (par_local_ >= 0) return par_local_ == 1;
    sockaddr_storage dir{};
    socklen_t largo = sizeof dir;
    if (::getpeername(fd(), reinterpret_cast<sockaddr*>(&dir), &largo) != 0) return false;
    return direccion_es_bucle_local(dir);
}

std::uint32_t SocketTcp::par_ipv4() const {
    // 0 also means not cached, so each call on a socket without a cached address queries
    // getpeername again; a peer that is not IPv4 gives 0.
    if (par_ipv4_ != 0) return par_ipv4_;
    sockaddr_storage dir{};
    socklen_t largo = sizeof dir;
    if (::getpeername(fd(), reinterpret_cast<sockaddr*>(&dir), &largo) != 0 || dir.ss_family != AF_INET) return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(&dir)->sin_addr.s_addr);
}

std::string SocketTcp::direccion_par() const {
    sockaddr_storage dir{};
    socklen_t largo = sizeof dir;
    // buf starts zeroed, so a family other than IPv4 or IPv6 gives an empty string.
    if (::getpeername(fd(), reinterpret_cast<sockaddr*>(&dir), &largo) != 0) return {};
    char buf[INET6_ADDRSTRLEN] = {};
    if (dir.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&dir)->sin_addr, buf, sizeof buf);
    else if (dir.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&dir)->sin6_addr, buf, sizeof buf);
    return buf;
}

void SocketTcp::cerrar_escritura() {
    if (valido()) (void)::shutdown(fd(), SHUT_WR);
}

void SocketTcp::cerrar_en_seco() {
    if (!valido()) return;
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    (void)::setsockopt(fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    cerrar();
}

comun::Resultado<SocketTcp> escuchar_tcp(std::string_view direccion, std::uint16_t puerto, int cola) {
    sockaddr_in dir{};
    if (!direccion_ipv4(direccion, puerto, dir))
        return comun::Fallo("Dirección IPv4 no válida: " + std::string(direccion));
    SocketTcp s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valido()) return comun::Fallo(texto_error_sistema(errno));
    int uno = 1;
    (void)::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0)
        return comun::Fallo(texto_error_sistema(errno));
    if (::listen(s.fd(), cola) != 0) return comun::Fallo(texto_error_sistema(errno));
    return s;
}

comun::Resultado<SocketTcp> aceptar(SocketTcp& escucha) {
    for (;;) {
        sockaddr_storage dir{};
        socklen_t largo = sizeof dir;
        int fd = ::accept4(escucha.fd(), reinterpret_cast<sockaddr*>(&dir), &largo, SOCK_CLOEXEC);
        if (fd >= 0) {
            SocketTcp s(fd);
            // dir holds a complete address only if the reported length fits. Otherwise the cache
            // stays unknown, and the getters fall back to getpeername.
            if (largo <= sizeof dir) {
                s.par_local_ = direccion_es_bucle_local(dir) ? 1 : 0;
                if (dir.ss_family == AF_INET) s.par_ipv4_ = ntohl(reinterpret_cast<const sockaddr_in*>(&dir)->sin_addr.s_addr);
            }
            return s;
        }
        if (errno == EINTR) continue;
        // En un oyente bloqueante, EAGAIN sólo es su plazo de recepción vencido sin conexiones.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && (::fcntl(escucha.fd(), F_GETFL, 0) & O_NONBLOCK) == 0)
            continue;
        return comun::Fallo(texto_error_sistema(errno));
    }
}

comun::Resultado<SocketTcp> conectar_tcp(std::string_view direccion, std::uint16_t puerto,
                                         std::optional<std::chrono::milliseconds> plazo) {
    sockaddr_in dir{};
    if (!direccion_ipv4(direccion, puerto, dir))
        return comun::Fallo("Dirección IPv4 no válida: " + std::string(direccion));
    SocketTcp s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valido()) return comun::Fallo(texto_error_sistema(errno));
    if (!plazo) {
        for (;;) {
            if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0) return s;
            if (errno == EINTR) continue;
            return comun::Fallo(texto_error_sistema(errno));
        }
    }
    // Conexión no bloqueante con espera acotada.
    int banderas = ::fcntl(s.fd(), F_GETFL, 0);
    ::fcntl(s.fd(), F_SETFL, banderas | O_NONBLOCK);
    // A non-blocking connect may finish at once and skip the wait. EINPROGRESS means the handshake
    // is still running, so poll waits for writability for up to plazo (a negative plazo counts as
    // 0).
    if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
        if (errno != EINPROGRESS) return comun::Fallo(texto_error_sistema(errno));
        pollfd p{s.fd(), POLLOUT, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, plazo->count())));
        } while (r < 0 && errno == EINTR);
        if (r == 0) return comun::Fallo(texto_error_sistema(ETIMEDOUT));
        if (r < 0) return comun::Fallo(texto_error_sistema(errno));
        // Writability only says that the attempt ended; SO_ERROR holds its outcome, such as
        // ECONNREFUSED, or 0 on success.
        int err = 0;
        socklen_t largo = sizeof err;
        ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &largo);
        if (err != 0) return comun::Fallo(texto_error_sistema(err));
    }
    ::fcntl(s.fd(), F_SETFL, banderas);
    return s;
}

}  // namespace ridazer::plataforma
