/*
 * Runs one blocking HTTP request per call over libcurl, which is opened at runtime on the first
 * request. cargar_curl resolves the nine functions into ApiCurl, and carga_curl caches that result
 * for the whole process. enviar_peticion builds an easy handle and a header list, then wires two
 * callbacks that share a Recepcion record. That record collects the body up to a cap and notes
 * whether the final response has begun. At the end, the curl code, the HTTP status and that record
 * are mapped into a ResultadoHttp with a Spanish cause.
 */
#include "lib/curl/cliente_http.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "comun/biblioteca_dinamica.h"

namespace ridazer::lib::curl {

namespace {

// libcurl se abre la primera vez que se envía una petición, no al arrancar:
// el programa no la enlaza, y un arranque que no pide nada a la red no carga
// ni ella ni sus bibliotecas de TLS, nombres y autenticación.
#define RIDAZER_FUNCIONES_CURL(X)         \
    X(curl_global_init, global_init)      \
    X(curl_easy_init, easy_init)          \
    X(curl_easy_cleanup, easy_cleanup)    \
    X(curl_easy_setopt, easy_setopt)      \
    X(curl_easy_perform, easy_perform)    \
    X(curl_easy_getinfo, easy_getinfo)    \
    X(curl_easy_strerror, easy_strerror)  \
    X(curl_slist_append, slist_append)    \
    X(curl_slist_free_all, slist_free_all)

struct ApiCurl {
#define RIDAZER_CAMPO_CURL(funcion, campo) decltype(&::funcion) campo = nullptr;
    RIDAZER_FUNCIONES_CURL(RIDAZER_CAMPO_CURL)
#undef RIDAZER_CAMPO_CURL
};

struct CargaCurl {
    // api stays empty when opening or resolving failed. error then carries the reason that
    // enviar_peticion reports.
    std::optional<ApiCurl> api;
    std::string error;
};

// El nombre de la biblioteca es el de su ABI, el mismo desde hace décadas.
CargaCurl cargar_curl() {
    CargaCurl c;
    void* b = comun::abrir_biblioteca("libcurl.so.4", c.error);
    if (!b) return c;
    ApiCurl a;
// All nine names are resolved before anything is checked. The error test after the list catches a
// failure in any of them.
#define RIDAZER_RESOLVER_CURL(funcion, campo) comun::resolver_funcion(b, #funcion, a.campo, c.error);
    RIDAZER_FUNCIONES_CURL(RIDAZER_RESOLVER_CURL)
#undef RIDAZER_RESOLVER_CURL
    if (!c.error.empty()) return c;
    // Global initialization runs only after every function resolved, and before the load is
    // published.
    a.global_init(CURL_GLOBAL_DEFAULT);
    c.api = a;
    return c;
}

// La carga (y la iniciación global de libcurl) una sola vez por proceso.
const CargaCurl& carga_curl() {
    // A function-local static is initialized once, even with concurrent first calls. A failed load
    // is cached too, so later requests fail with the same reason and do not retry.
    static const CargaCurl c = cargar_curl();
    return c;
}

// Sólo con la carga hecha y buena (hay un CURL creado).
const ApiCurl& api() { return *carga_curl().api; }

struct LiberarCurl {
    // These deleters go through api(). That holds because an easy handle or a list only exists
    // after a successful load.
    void operator()(CURL* c) const { api().easy_cleanup(c); }
};
struct LiberarLista {
    void operator()(curl_slist* l) const { api().slist_free_all(l); }
};

// Both callbacks receive this record through WRITEDATA and HEADERDATA. It lives on
// enviar_peticion's stack for the whole perform call.
struct Recepcion {
    std::string cuerpo;
    std::size_t tope = 0;
    bool excedido = false;
    bool final_recibido = false;  // llegó la línea de estado de la respuesta final
};

std::size_t al_escribir(char* datos, std::size_t, std::size_t n, void* opaco) {
    auto* r = static_cast<Recepcion*>(opaco);
    // A body byte means the final response has begun, so a failure after this point is classified
    // as a read failure.
    r->final_recibido = true;
    // Example: with a cap of 4,194,304, 4,190,000 bytes held and a 10,000-byte chunk arriving, the
    // sum passes the cap. excedido is set, and returning 0 makes curl abort the transfer.
    if (r->cuerpo.size() + n > r->tope) {
        r->excedido = true;
        return 0;  // corta la transferencia
    }
    r->cuerpo.append(datos, n);
    return n;
}

std::size_t al_recibir_cabecera(char* datos, std::size_t, std::size_t n, void* opaco) {
    auto* r = static_cast<Recepcion*>(opaco);
    // "HTTP/1.1 200 OK": una respuesta que no es 1xx ni redirección es la final.
    if (n > 9 && std::string_view(datos, 5) == "HTTP/") {
        const std::string_view linea(datos, n);
        const auto blanco = linea.find(' ');
        if (blanco != std::string_view::npos && blanco + 1 < linea.size()) {
            const char c = linea[blanco + 1];
            r->final_recibido = c != '1' && c != '3';
        }
    }
    return n;
}

std::string causa_de(CURLcode c) {
    switch (c) {
        case CURLE_COULDNT_CONNECT: return "no se pudo conectar con el servidor";
        case CURLE_COULDNT_RESOLVE_HOST: return "no se pudo resolver el nombre del servidor";
        case CURLE_OPERATION_TIMEDOUT: return "se agotó el plazo de la petición";
        case CURLE_TOO_MANY_REDIRECTS: return "demasiadas redirecciones";
        case CURLE_UNSUPPORTED_PROTOCOL: return "protocolo no admitido (sólo http y https)";
        case CURLE_URL_MALFORMAT: return "dirección mal formada";
        case CURLE_RECV_ERROR: return "fallo al recibir datos";
        case CURLE_SEND_ERROR: return "fallo al enviar datos";
        case CURLE_PARTIAL_FILE: return "la respuesta llegó cortada";
        case CURLE_GOT_NOTHING: return "el servidor no respondió nada";
        case CURLE_SSL_CONNECT_ERROR: return "fallo al negociar TLS";
        case CURLE_PEER_FAILED_VERIFICATION: return "el certificado del servidor no es válido";
        // Codes not listed above keep their number and add curl's own message text.
        default: return "error de curl " + std::to_string(static_cast<int>(c)) + " (" + api().easy_strerror(c) + ")";
    }
}

}  // namespace

ResultadoHttp enviar_peticion(const PeticionHttp& p) {
    ResultadoHttp r;
    // The first call here triggers the load; each later call reuses the cached result.
    if (!carga_curl().api) {
        r.causa = "no se pudo cargar libcurl: " + carga_curl().error;
        return r;
    }
    std::unique_ptr<CURL, LiberarCurl> c(api().easy_init());
    if (!c) {
        r.causa = "no se pudo crear la petición";
        return r;
    }
    std::unique_ptr<curl_slist, LiberarLista> lista;
    for (const auto& [nombre, valor] : p.cabeceras) {
        const std::string linea = nombre + ": " + valor;
        curl_slist* nueva = api().slist_append(lista.get(), linea.c_str());
        if (!nueva) {
            r.causa = "sin memoria para las cabeceras";
            return r;
        }
        (void)lista.release();
        // The old pointer is released before reset because append returns the head of the same
        // grown list, so resetting alone would free it. When append fails, the old list stays
        // owned and is freed on return.
        lista.reset(nueva);
    }
    Recepcion rec;
    rec.tope = p.tope_cuerpo;
    CURL* h = c.get();
    api().easy_setopt(h, CURLOPT_URL, p.url.c_str());
    // Both the first request and every redirect are limited to http and https.
    api().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    api().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api().easy_setopt(h, CURLOPT_MAXREDIRS, 4L);
    // The timeout covers the whole transfer, redirects included.
    api().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(p.plazo.count()));
    // Signals are turned off so timeouts do not rely on them; the request can be sent from
    // background threads.
    api().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Together with FRESH_CONNECT, each request opens its own connection and never reuses one.
    api().easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    api().easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    api().easy_setopt(h, CURLOPT_HTTPHEADER, lista.get());
    api().easy_setopt(h, CURLOPT_WRITEFUNCTION, al_escribir);
    api().easy_setopt(h, CURLOPT_WRITEDATA, &rec);
    api().easy_setopt(h, CURLOPT_HEADERFUNCTION, al_recibir_cabecera);
    api().easy_setopt(h, CURLOPT_HEADERDATA, &rec);
    if (p.metodo == "POST") {
        api().easy_setopt(h, CURLOPT_POST, 1L);
        // This points at p.cuerpo without copying it. That works because perform runs to the end
        // before this function returns.
        api().easy_setopt(h, CURLOPT_POSTFIELDS, p.cuerpo.data());
        api().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
    }
    const CURLcode res = api().easy_perform(h);
    // The status is read even after a failure; it stays 0 when no response came.
    api().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.codigo);
    if (res != CURLE_OK) {
        // A transfer that fails after the final response began, including one cut off by the cap,
        // is FalloLectura. A failure before that point is FalloPeticion.
        r.estado = rec.final_recibido ? ResultadoHttp::Estado::FalloLectura : ResultadoHttp::Estado::FalloPeticion;
        r.plazo_agotado = res == CURLE_OPERATION_TIMEDOUT;
        // The cap message wins because curl's own code would only report the write abort.
        r.causa = rec.excedido ? "la respuesta pasa del tope de " + std::to_string(p.tope_cuerpo) + " bytes"
                               : causa_de(res);
        return r;
    }
    // Redirects are followed, so this is the last status. A 404, for example, gives FalloPeticion
    // with "estado HTTP 404" and no body.
    if (r.codigo >= 400) {
        r.estado = ResultadoHttp::Estado::FalloPeticion;
        r.causa = "estado HTTP " + std::to_string(r.codigo);
        return r;
    }
    r.estado = ResultadoHttp::Estado::Respuesta;
    r.cuerpo = std::move(rec.cuerpo);
    return r;
}

}  // namespace ridazer::lib::curl
