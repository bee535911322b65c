// "/api/cd", "/api/cue" y "/api/cue_config" por el servidor de verdad con
// sockets del bucle local: lo que contestan y lo que encolan. Y una ruta de
// archivo que llega de un cliente que no es del bucle local.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "apoyo/describir_comando.h"
#include "ayudantes_http.h"
#include "comun/consola.h"
#include "remoto/enrutador_http.h"
#include "remoto/organo_protocolo_http.h"

using namespace ridazer;
using namespace ridazer::pruebas;

namespace {

// Drains the queue through vaciar and joins each command's describir text with " | ". No commands
// give "" and two give "A | B". Because the queue is emptied, each table case sees only what its
// own request queued.
std::string encolado(mensajes::ColaComandos& cola) {
    std::string s;
    for (const auto& c : vaciar(cola)) s += (s.empty() ? "" : " | ") + describir(c);
    return s;
}

// Body that every /api/cd case is compared against byte for byte, whether or not the request also
// queued an eject.
constexpr std::string_view ESTADO = R"j({"unidades_detectadas":[],"mensaje":"falso"})j";

// One request and everything it should cause. cola uses describir's format joined as encolado
// joins it. busquedas lists, in order, the ids the fake library was asked for. Its empty default
// means a case that names no id, or that sends an explicit ruta, also asserts that no lookup
// happened.
struct Caso {
    std::string metodo, objetivo, cuerpo;
    std::string respuesta;  // cuerpo esperado
    std::string cola;       // órdenes encoladas
    std::vector<std::int64_t> busquedas = {};  // ids buscados en la biblioteca
};

// Cases run in order against one server. For /api/cue, a readable seek turns the action into
// "seek" even with accion=stop. An unreadable seek ("abc", "nan") is dropped and the action
// defaults to "play". An explicit ruta is used without a library lookup, and an empty ruta= counts
// as absent. A pista_id that overflows 64 bits becomes -1 with no lookup. A "-" in the queued text
// marks an absent seek or ruta.
TEST(RutasCdCue, TablaDeCasos) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    // Ids 7 and 9 resolve to paths. 8 is missing, so the pista_id=8 case expects the lookup of 8
    // to be recorded but the queued command to carry no path.
    s->biblioteca->por_id = {{7, "/musica/siete.flac"}, {9, "/musica/nueve.flac"}};
    const std::string e = std::string(ESTADO);
    // For /api/cue_config the reply and the queued command can differ. vol=3 is capped to 2 and
    // mix=-1 is raised to 0. nan or inf fall back to vol 1 and mix 0.5. modo 256 or -2 fall back
    // to 0, and a leading "+" is accepted. The reply prints two decimals (0.333 as 0.33) while
    // ConfigurarRuteoCue keeps 0.333, listing vol, mix, then modo. Modos 1 and 3 share one name.
    const std::vector<Caso> casos = {
        // La unidad: el estado leído ahora; una expulsión se encola y se contesta el estado de antes.
        {"GET", "/api/cd", "",
         e,
         ""},
        {"POST", "/api/cd", "{\"accion\":\"eject\"}",
         e,
         "ComandoCd{0}"},
        {"GET", "/api/cd?accion=eject", "",
         e,
         "ComandoCd{0}"},
        {"POST", "/api/cd", "{\"accion\":0}",
         e,
         "ComandoCd{0}"},
        {"POST", "/api/cd", "{\"accion\":\"leer\"}",
         e,
         ""},
        // La pre-escucha.
        {"GET", "/api/cue?accion=stop", "",
         "{\"status\":\"ok\",\"accion\":\"stop\",\"pista_id\":-1}",
         "ComandoCuePfl{-,-,\"stop\",-1}"},
        {"POST", "/api/cue", "{\"accion\":\"stop\"}",
         "{\"status\":\"ok\",\"accion\":\"stop\",\"pista_id\":-1}",
         "ComandoCuePfl{-,-,\"stop\",-1}"},
        {"GET", "/api/cue?accion=seek&seek=12.34", "",
         "{\"status\":\"ok\",\"accion\":\"seek\",\"pista_id\":-1}",
         "ComandoCuePfl{12.34,-,\"seek\",-1}"},
        {"GET", "/api/cue?accion=stop&seek=3", "",
         "{\"status\":\"ok\",\"accion\":\"seek\",\"pista_id\":-1}",
         "ComandoCuePfl{3,-,\"seek\",-1}"},
        {"GET", "/api/cue?seek=abc", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":-1}",
         "ComandoCuePfl{-,-,\"play\",-1}"},
        {"GET", "/api/cue?seek=nan", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":-1}",
         "ComandoCuePfl{-,-,\"play\",-1}"},
        {"GET", "/api/cue?accion=play&pista_id=7&ruta=C%3A%5CMusica%5Ca.flac", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":7}",
         "ComandoCuePfl{-,\"C:\\Musica\\a.flac\",\"play\",7}"},
        {"GET", "/api/cue?accion=play&pista_id=7", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":7}",
         "ComandoCuePfl{-,\"/musica/siete.flac\",\"play\",7}", {7}},
        {"GET", "/api/cue?accion=play&pista_id=8", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":8}",
         "ComandoCuePfl{-,-,\"play\",8}", {8}},
        {"GET", "/api/cue?pista_id=+9&ruta=", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":9}",
         "ComandoCuePfl{-,\"/musica/nueve.flac\",\"play\",9}", {9}},
        // Con "pista_id=" ilegible, la clave JSON del cuerpo no se mira.
        {"POST", "/api/cue?pista_id=abc", "{\"pista_id\":7}",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":-1}",
         "ComandoCuePfl{-,-,\"play\",-1}"},
        {"POST", "/api/cue", "{\"pista_id\":  9 }",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":9}",
         "ComandoCuePfl{-,\"/musica/nueve.flac\",\"play\",9}", {9}},
        {"POST", "/api/cue", "{\"pista_id\":-4,\"accion\":\"stop\"}",
         "{\"status\":\"ok\",\"accion\":\"stop\",\"pista_id\":-4}",
         "ComandoCuePfl{-,-,\"stop\",-4}"},
        {"GET", "/api/cue?pista_id=99999999999999999999", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":-1}",
         "ComandoCuePfl{-,-,\"play\",-1}"},
        // Una ruta es de bytes: lo que no es UTF-8 llega tal cual.
        {"GET", "/api/cue?ruta=%2Fm%FF+x.flac", "",
         "{\"status\":\"ok\",\"accion\":\"play\",\"pista_id\":-1}",
         "ComandoCuePfl{-,\"/m\xFF" " x.flac\",\"play\",-1}"},
        // El ruteo.
        {"GET", "/api/cue_config?modo=2&vol=3&mix=-1", "",
         "{\"status\":\"ok\",\"modo\":2,\"vol_cue\":2.00,\"mix_cue\":0.00,\"nombre\":\"Cue Mix Virtual (Mezcla Regulable)\"}",
         "ConfigurarRuteoCue{2,0,2}"},
        {"GET", "/api/cue_config", "",
         "{\"status\":\"ok\",\"modo\":0,\"vol_cue\":1.00,\"mix_cue\":0.50,\"nombre\":\"Split DJ (L: Master Sala / R: Cue Auriculares)\"}",
         "ConfigurarRuteoCue{1,0.5,0}"},
        {"GET", "/api/cue_config?vol=nan&mix=inf", "",
         "{\"status\":\"ok\",\"modo\":0,\"vol_cue\":1.00,\"mix_cue\":0.50,\"nombre\":\"Split DJ (L: Master Sala / R: Cue Auriculares)\"}",
         "ConfigurarRuteoCue{1,0.5,0}"},
        {"GET", "/api/cue_config?modo=256&vol=0.333&mix=0.25", "",
         "{\"status\":\"ok\",\"modo\":0,\"vol_cue\":0.33,\"mix_cue\":0.25,\"nombre\":\"Split DJ (L: Master Sala / R: Cue Auriculares)\"}",
         "ConfigurarRuteoCue{0.333,0.25,0}"},
        {"GET", "/api/cue_config?modo=+3&vol=-0", "",
         "{\"status\":\"ok\",\"modo\":3,\"vol_cue\":0.00,\"mix_cue\":0.50,\"nombre\":\"Dual Hardware Output\"}",
         "ConfigurarRuteoCue{0,0.5,3}"},
        {"GET", "/api/cue_config?modo=1&vol=1.5", "",
         "{\"status\":\"ok\",\"modo\":1,\"vol_cue\":1.50,\"mix_cue\":0.50,\"nombre\":\"Dual Hardware Output\"}",
         "ConfigurarRuteoCue{1.5,0.5,1}"},
        {"GET", "/api/cue_config?modo=-2", "",
         "{\"status\":\"ok\",\"modo\":0,\"vol_cue\":1.00,\"mix_cue\":0.50,\"nombre\":\"Split DJ (L: Master Sala / R: Cue Auriculares)\"}",
         "ConfigurarRuteoCue{1,0.5,0}"},
    };
    for (const Caso& c : casos) {
        {
            // The lookup log is cleared under the library's mutex, inside its own scope. The lock
            // is therefore released before the request is sent and is not held while the server
            // handles it.
            std::lock_guard<std::mutex> g(s->biblioteca->m);
            s->biblioteca->busquedas.clear();
        }
        // Only "GET" goes through get. Any other method string is sent as a POST carrying the
        // case's body.
        const std::string r = c.metodo == "GET" ? get(s->estado.puerto, c.objetivo)
                                                : post(s->estado.puerto, c.objetivo, c.cuerpo);
        // The whole reply is compared, headers included. Content-Length is derived from the
        // expected body: a 45-byte body expects "Content-Length: 45", so a body of the wrong size
        // also fails in the header.
        const std::string cabecera = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                                     std::to_string(c.respuesta.size()) +
                                     "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(r, cabecera + c.respuesta) << c.metodo << " " << c.objetivo << " " << c.cuerpo;
        EXPECT_EQ(encolado(*s->cola), c.cola) << c.metodo << " " << c.objetivo << " " << c.cuerpo;
        // Locked again to read the ids the server side recorded while handling this request.
        std::lock_guard<std::mutex> g(s->biblioteca->m);
        EXPECT_EQ(s->biblioteca->busquedas, c.busquedas) << c.objetivo;
    }
}

// With the reader's JSON cleared, the route answers "{}" rather than an empty body. lecturas shows
// the reader was asked exactly once for the one request.
TEST(RutasCdCue, SinLectorNiEstadoElCuerpoEsUnObjetoVacio) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    s->lector_cd->json.reset();
    EXPECT_EQ(cuerpo_de(get(s->estado.puerto, "/api/cd")), "{}");
    EXPECT_EQ(s->lector_cd->lecturas, 1);
}

// Una petición servida por el enrutador sobre un par de sockets locales: el
// otro extremo no es del bucle local, como un teléfono de la red.
std::string atender_desde_la_red(remoto::ContextoHttp& ctx, const std::string& peticion) {
    // socketpair joins two UNIX stream sockets inside this process. Neither end has a loopback IP
    // address, so par_es_bucle_local is false and the router treats the request as coming from the
    // network. On failure, a marker string is returned that matches no expected body.
    int par[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) return "<socketpair>";
    plataforma::SocketTcp servidor(par[0]);
    plataforma::SocketTcp cliente(par[1]);
    EXPECT_FALSE(servidor.par_es_bucle_local());
    cliente.enviar_todo(peticion);
    // Shutting the client's write side lets the server see end of stream right after the request
    // instead of waiting for more bytes.
    cliente.cerrar_escritura();
    std::string buffer;
    // The connection is handled synchronously on this thread; buffer is the handler's scratch
    // space.
    remoto::atender_conexion_http(servidor, ctx, buffer);
    // Closing the server end makes the client's reads return 0 once the reply is consumed. Each
    // read is bounded by 5 seconds so a stuck reply cannot hang the test.
    servidor.cerrar();
    std::string r;
    char b[4096];
    long n;
    while ((n = cliente.recibir_antes_de(b, sizeof b, std::chrono::seconds(5))) > 0) r.append(b, static_cast<std::size_t>(n));
    return r;
}

TEST(RutasCdCue, UnaRutaDeLaRedSoloSiEsDeLaBiblioteca) {
    CarpetaTemporal tmp;
    auto biblioteca = std::make_shared<BibliotecaFalsa>();
    biblioteca->pistas = {"/musica/siete.flac"};
    biblioteca->por_id = {{7, "/musica/siete.flac"}};
    remoto::ContextoHttp ctx;
    ctx.cola_comandos = mensajes::crear_cola_comandos();
    ctx.biblioteca = biblioteca;
    // Host names a LAN address. Each request is built by prepending the method and target to these
    // headers.
    const std::string cabeceras = " HTTP/1.1\r\nHost: 192.168.1.20:8443\r\n\r\n";

    // The console is captured for the whole test so the rejection warning can be checked after the
    // first request.
    comun::CapturaConsola consola;
    // Fuera de la biblioteca: se descarta con el aviso y decide el id.
    std::string r = atender_desde_la_red(ctx, "GET /api/cue?ruta=%2Fetc%2Fpasswd&pista_id=7" + cabeceras);
    EXPECT_EQ(cuerpo_de(r), R"j({"status":"ok","accion":"play","pista_id":7})j");
    // The rejected ruta is dropped and the path comes from looking up id 7 instead.
    EXPECT_EQ(encolado(*ctx.cola_comandos), R"j(ComandoCuePfl{-,"/musica/siete.flac","play",7})j");
    EXPECT_TRUE(consola.contiene(comun::Flujo::Error, "Ruta de archivo rechazada para un cliente de la red"));
    // Sin id, no queda ruta.
    atender_desde_la_red(ctx, "GET /api/cue?ruta=%2Fetc%2Fpasswd" + cabeceras);
    EXPECT_EQ(encolado(*ctx.cola_comandos), R"j(ComandoCuePfl{-,-,"play",-1})j");
    // Una pista de la biblioteca pasa.
    atender_desde_la_red(ctx, "GET /api/cue?ruta=%2Fmusica%2Fsiete.flac&pista_id=3" + cabeceras);
    // A ruta that is a library track is kept as sent, next to id 3, which por_id does not know.
    EXPECT_EQ(encolado(*ctx.cola_comandos), R"j(ComandoCuePfl{-,"/musica/siete.flac","play",3})j");
    // Sin biblioteca, ninguna ruta de la red pasa.
    ctx.biblioteca.reset();
    // With no library at all, even a known track path is dropped. With no id either, the command
    // carries no path.
    atender_desde_la_red(ctx, "GET /api/cue?ruta=%2Fmusica%2Fsiete.flac" + cabeceras);
    EXPECT_EQ(encolado(*ctx.cola_comandos), R"j(ComandoCuePfl{-,-,"play",-1})j");
}

// In these cases valor_consulta returns the text after the key still percent-encoded ("x%20y"). It
// is cut at '&', or at the space before the HTTP version when no '&' follows. An empty value gives
// "" and a missing key gives nullopt.
TEST(ProtocoloHttp, ValorDeConsulta) {
    using remoto::valor_consulta;
    EXPECT_EQ(valor_consulta("GET /api/cue?a=1&ruta=x%20y&b=2 HTTP/1.1\r\n", "ruta="), "x%20y");
    EXPECT_EQ(valor_consulta("GET /api/cue?ruta=x HTTP/1.1\r\n", "ruta="), "x");
    EXPECT_EQ(valor_consulta("ruta=hasta-el-final", "ruta="), "hasta-el-final");
    EXPECT_EQ(valor_consulta("GET /?ruta= HTTP/1.1", "ruta="), "");
    EXPECT_EQ(valor_consulta("GET / HTTP/1.1", "ruta="), std::nullopt);
    // La primera aparición, aunque esté en el cuerpo; el '&' manda sobre el espacio.
    EXPECT_EQ(valor_consulta("POST / HTTP/1.1\r\n\r\nvol=0.5 y&z", "vol="), "0.5 y");
    // valor_json_crudo skips spaces and tabs after the key and ends the value at a space, comma or
    // closing brace. " \t 12 ," gives "12", and so does a value running to the end of the text.
    EXPECT_EQ(remoto::valor_json_crudo("{\"pista_id\": \t 12 ,\"x\":1}", "\"pista_id\":"), "12");
    EXPECT_EQ(remoto::valor_json_crudo("{\"pista_id\":12}", "\"pista_id\":"), "12");
    EXPECT_EQ(remoto::valor_json_crudo("\"pista_id\": 12 ", "\"pista_id\":"), "12");
    // leer_entero takes the whole int64 range with one optional sign. The minimum parses. One past
    // the maximum, a doubled sign, a fraction or an empty string give nullopt.
    EXPECT_EQ(remoto::leer_entero("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(remoto::leer_entero("+12"), 12);
    EXPECT_EQ(remoto::leer_entero("9223372036854775808"), std::nullopt);
    EXPECT_EQ(remoto::leer_entero("+-1"), std::nullopt);
    EXPECT_EQ(remoto::leer_entero("1.0"), std::nullopt);
    EXPECT_EQ(remoto::leer_entero(""), std::nullopt);
    // Both decoders turn %XX into a byte and '+' into a space. decodificar_url_bytes keeps the
    // lone 0xFF byte, while decodificar_url replaces it with U+FFFD, encoded EF BF BD. The
    // /api/cue case with %FF shows the raw byte kept.
    EXPECT_EQ(remoto::decodificar_url_bytes("%2Fa%FF+b"), "/a\xFF b");
    EXPECT_EQ(remoto::decodificar_url("%2Fa%FF+b"), "/a\xEF\xBF\xBD b");
}

}  // namespace
