/*
 * Turns announcement text into audio file bytes with local engines or cloud services.
 * sintetizar_local writes the text to a temporary file in the voices folder and tries, in order, a
 * Piper model run by a Python script (unless the voice starts with "win:"), eSpeak with the
 * installed voice that matches the request, and eSpeak with "es". Each step is judged only by the
 * WAV it leaves, which recoger reads and then empties for the next step. The three cloud functions
 * each send one POST request to a base address from DireccionesVoz, taken from environment
 * variables with built-in defaults, and return the response body or a failure message. Tokens and
 * voice identifiers that go into a URL are first limited to a fixed character set.
 */
#include "locucion/motores_voz.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "comun/archivo_regular.h"
#include "comun/consola.h"
#include "comun/reloj.h"
#include "comun/texto_ascii.h"
#include "locucion/alertas.h"
#include "lib/curl/cliente_http.h"
#include "plataforma/procesos.h"

namespace ridazer::locucion {

namespace fs = std::filesystem;

namespace {

// Un archivo de voz sintetizada de más de esto no se lee.
constexpr std::size_t TOPE_ARCHIVO_VOZ = 256u << 20;
// Response bodies of the cloud requests are capped at 64 MiB.
constexpr std::size_t TOPE_CUERPO_NUBE = 64u << 20;
constexpr std::string_view VOZ_SISTEMA_DEFECTO = "es-419";
// Browser user agent string sent with the read-aloud request.
constexpr std::string_view AGENTE_EDGE =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36 Edg/120.0.0.0";

// Los dos temporales de una síntesis local, creados en la carpeta de voces con
// nombres imprevisibles; se borran al destruirse.
class Temporales {
public:
    comun::ResultadoVacio crear(const fs::path& carpeta, std::string_view texto) {
        // The process id and milliseconds only make the prefix distinct; mkstemps fills the six X
        // characters before the 4-character ".txt" suffix and creates the file exclusively.
        const std::string prefijo = "ridazer_pa_" + std::to_string(::getpid()) + "_" +
                                    std::to_string(comun::ms_desde_epoca()) + "_";
        std::string plantilla = (carpeta / (prefijo + "XXXXXX.txt")).string();
        const int fd = ::mkstemps(plantilla.data(), 4);
        if (fd < 0) return comun::Fallo(std::string("Error escribiendo archivo temporal de texto: ") + std::strerror(errno));
        // The path is stored before writing, so the destructor removes the file even if the write
        // fails.
        texto_ = plantilla;
        comun::DescriptorArchivo guarda(fd);
        std::size_t escrito = 0;
        while (escrito < texto.size()) {
            const ssize_t n = ::write(fd, texto.data() + escrito, texto.size() - escrito);
            // Writes interrupted by a signal are retried; a write of 0 bytes counts as a failure,
            // which keeps the loop from spinning.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return comun::Fallo(std::string("Error escribiendo archivo temporal de texto: ") + std::strerror(errno));
            escrito += static_cast<std::size_t>(n);
        }
        // El WAV con la misma raíz; si ese nombre ya existe, otro imprevisible.
        std::string wav = plantilla.substr(0, plantilla.size() - 4) + ".wav";
        // O_EXCL refuses a file that already exists at that path, and in that case mkstemps makes
        // another name.
        int fw = ::open(wav.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fw < 0) {
            wav = (carpeta / (prefijo + "XXXXXX.wav")).string();
            fw = ::mkstemps(wav.data(), 4);
            if (fw < 0) return comun::Fallo(std::string("Error escribiendo archivo temporal de texto: ") + std::strerror(errno));
        }
        ::close(fw);
        wav_ = wav;
        return {};
    }
    ~Temporales() {
        std::error_code ec;
        if (!texto_.empty()) fs::remove(texto_, ec);
        if (!wav_.empty()) fs::remove(wav_, ec);
    }
    const fs::path& texto() const { return texto_; }
    const fs::path& wav() const { return wav_; }

    // El resultado del paso: el WAV si pasa de 100 bytes. El archivo queda vacío
    // para el paso siguiente.
    std::optional<std::string> recoger() {
        auto bytes = comun::leer_archivo_regular(wav_, TOPE_ARCHIVO_VOZ);
        std::error_code ec;
        // Emptying the file after reading means a step that writes nothing leaves 0 bytes, so the
        // next recoger cannot return an earlier step's audio.
        fs::resize_file(wav_, 0, ec);
        if (bytes && bytes->size() > 100) return bytes;
        return std::nullopt;
    }

private:
    fs::path texto_, wav_;
};

// Ejecuta un paso; su salida, su estado de salida y su fallo al lanzarse no cuentan.
void ejecutar_paso(const std::string& programa, const std::vector<std::string>& args, const OpcionesMotorLocal& o) {
    (void)plataforma::ejecutar_y_esperar(programa, args, o.plazo_hijo);
}

std::string voces_instaladas(const OpcionesMotorLocal& o) {
    // Output of the voice listing is capped at 1 MiB; on failure, the empty string makes
    // voz_sistema_para return the default voice.
    auto r = plataforma::ejecutar_y_leer_salida(o.espeak, {"--voices"}, o.plazo_hijo, 1u << 20);
    return r ? std::move(r).valor() : std::string();
}

std::string variable_o(const char* nombre, std::string_view por_omision) {
    const char* v = std::getenv(nombre);
    std::string r = v && *v ? std::string(v) : std::string(por_omision);
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

}  // namespace

std::optional<std::string> modelo_piper(std::string_view voz) {
    // An empty name, "daniela" and "dave" are aliases for two model names; any other name is taken
    // as the model name itself.
    std::string modelo = voz.empty() || voz == "daniela" ? std::string("es_AR-daniela-high")
                         : voz == "dave"                ? std::string("es_ES-davefx-medium")
                                                        : std::string(voz);
    // The model name becomes a file name in the voices folder, so "../x" gives nothing and the
    // Piper step is skipped.
    if (!nombre_de_archivo_simple(modelo)) return std::nullopt;
    return modelo;
}

std::string voz_sistema_para(std::string_view pedida, std::string_view instaladas) {
    if (pedida.empty() || pedida == "Predeterminada") return std::string(VOZ_SISTEMA_DEFECTO);
    const std::string buscada = comun::minusculas_ascii(pedida);
    // The first line of the listing is skipped as a header. Each other line is split on spaces and
    // tabs, and the request is compared case-insensitively with fields 1, 3 and 4. Example: the
    // fields "5 es --/M Spanish europe/es" with the request "spanish" give "europe/es".
    bool cabecera = true;
    while (!instaladas.empty()) {
        const auto fin = instaladas.find('\n');
        std::string_view linea = instaladas.substr(0, fin);
        instaladas = fin == std::string_view::npos ? std::string_view() : instaladas.substr(fin + 1);
        if (cabecera) {  // "Pty Language Age/Gender VoiceName File Other Languages"
            cabecera = false;
            continue;
        }
        std::vector<std::string_view> campos;
        for (std::size_t i = 0; i < linea.size();) {
            while (i < linea.size() && (linea[i] == ' ' || linea[i] == '\t')) ++i;
            const std::size_t j = linea.find_first_of(" \t", i);
            if (i < linea.size()) campos.push_back(linea.substr(i, j == std::string_view::npos ? j : j - i));
            i = j == std::string_view::npos ? linea.size() : j;
        }
        // Pty, idioma, edad/género, nombre, archivo.
        if (campos.size() < 5) continue;
        for (std::size_t k : {1u, 3u, 4u})
            if (comun::minusculas_ascii(campos[k]) == buscada) return std::string(campos[4]);
    }
    return std::string(VOZ_SISTEMA_DEFECTO);
}

comun::Resultado<std::string> sintetizar_local(std::string_view texto, std::string_view voz,
                                               const fs::path& carpeta_voces, const OpcionesMotorLocal& o) {
    // The voices folder is created here too because the temporaries are made inside it; if it
    // cannot be created, crear reports the failure.
    std::error_code ec;
    fs::create_directories(carpeta_voces, ec);
    Temporales tmp;
    if (auto creado = tmp.crear(carpeta_voces, texto); !creado) return comun::Fallo(creado.error());

    // A "win:" prefix skips the Piper step and is removed from the name handed to the eSpeak voice
    // lookup.
    const bool voz_windows = voz.substr(0, 4) == "win:";
    if (!voz_windows) {
        if (auto modelo = modelo_piper(voz)) {
            const fs::path guion = carpeta_voces / GUION_PIPER;
            // The model is <name>.onnx and its settings are <name>.onnx.json; both the model and
            // the script must be regular files.
            const fs::path onnx = carpeta_voces / (*modelo + ".onnx");
            if (comun::es_archivo_regular(onnx) && comun::es_archivo_regular(guion)) {
                comun::linea_salida("🎙️ [Megafonía Hi-Fi] Sintetizando con voz neural local " + *modelo +
                                    " (Modismo rioplatense/castellano)...");
                // The script gets the model, the settings, the text file and the WAV path as
                // arguments.
                ejecutar_paso(o.python,
                              {guion.string(), onnx.string(), onnx.string() + ".json", tmp.texto().string(),
                               tmp.wav().string()},
                              o);
                if (auto wav = tmp.recoger()) return std::move(*wav);
            }
        }
    }

    const std::string_view nombre_sistema = voz_windows ? voz.substr(4) : voz;
    comun::linea_salida("🎙️ [Megafonía Respaldo] Sintetizando con voz básica de Windows: " + std::string(nombre_sistema) +
                        "...");
    const std::string voz_espeak = voz_sistema_para(nombre_sistema, voces_instaladas(o));
    // -b 1 tells eSpeak that the text file is UTF-8; the voice is the matched one or the default
    // "es-419".
    ejecutar_paso(o.espeak, {"-v", voz_espeak, "-b", "1", "-f", tmp.texto().string(), "-w", tmp.wav().string()}, o);
    if (auto wav = tmp.recoger()) return std::move(*wav);

    // Last attempt, with the plain "es" voice, for when the matched voice produced nothing.
    ejecutar_paso(o.espeak, {"-v", "es", "-b", "1", "-f", tmp.texto().string(), "-w", tmp.wav().string()}, o);
    if (auto wav = tmp.recoger()) return std::move(*wav);
    return comun::Fallo("No se pudo sintetizar voz localmente con ninguno de los motores");
}

DireccionesVoz direcciones_voz_desde_entorno() {
    DireccionesVoz d;
    d.openai = variable_o("RIDAZER_URL_VOZ_OPENAI", "https://api.openai.com");
    d.elevenlabs = variable_o("RIDAZER_URL_VOZ_ELEVENLABS", "https://api.elevenlabs.io");
    // The read-aloud address has no default and is set only when its variable is non-empty.
    if (std::string l = variable_o("RIDAZER_URL_VOZ_LECTURA", ""); !l.empty()) d.lectura = std::move(l);
    return d;
}

comun::Resultado<std::string> sintetizar_neural_gratuito(std::string_view texto, std::string_view voz,
                                                         const std::optional<std::string>& token,
                                                         const DireccionesVoz& d) {
    if (!d.lectura || !token || token->empty())
        return comun::Fallo("Fallo al conectar con servicio neural gratuito: servicio sin dirección o sin ficha");
    // La ficha es un dato del almacén: sólo hexadecimal, así no cambia la dirección.
    for (char c : *token)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return comun::Fallo("Fallo al conectar con servicio neural gratuito: ficha de cliente no válida");
    const std::string nombre_voz = voz.empty() ? std::string("es-AR-TomasNeural") : std::string(voz);
    lib::curl::PeticionHttp p;
    p.metodo = "POST";
    p.url = *d.lectura + "/consumer/speech/synthesize/readaloud/edge/v1?TrustedClientToken=" + *token;
    p.cabeceras = {{"Content-Type", "application/ssml+xml"},
                   {"X-MSEdge-OutputFormat", "audio-24khz-48kbitrate-mono-mp3"},
                   {"User-Agent", std::string(AGENTE_EDGE)}};
    // Both the voice name and the text are XML-escaped before going into the SSML body.
    p.cuerpo = "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' xml:lang='es-AR'><voice name='" +
               comun::escapar_xml(nombre_voz) + "'><prosody pitch='+0Hz' rate='+0%'>" +
               comun::escapar_xml(texto, false) + "</prosody></voice></speak>";
    p.plazo = std::chrono::seconds(12);
    p.tope_cuerpo = TOPE_CUERPO_NUBE;
    auto r = lib::curl::enviar_peticion(p);
    using E = lib::curl::ResultadoHttp::Estado;
    if (r.estado == E::FalloPeticion) return comun::Fallo("Fallo al conectar con servicio neural gratuito: " + r.causa);
    if (r.estado == E::FalloLectura) return comun::Fallo("Error al recibir flujo de audio: " + r.causa);
    // A body under 100 bytes is treated as a failed synthesis.
    if (r.cuerpo.size() < 100) return comun::Fallo("Respuesta de voz neural vacía o bloqueada");
    return std::move(r.cuerpo);
}

comun::Resultado<std::string> sintetizar_openai(std::string_view texto, std::string_view voz, const std::string& clave,
                                                const DireccionesVoz& d) {
    // ordered_json keeps keys in insertion order, and the replace handler makes dump substitute
    // invalid UTF-8 in the text with U+FFFD instead of throwing.
    nlohmann::ordered_json cuerpo;
    cuerpo["model"] = "tts-1-hd";
    cuerpo["input"] = std::string(texto);
    cuerpo["voice"] = voz.empty() ? std::string("onyx") : std::string(voz);
    cuerpo["response_format"] = "mp3";
    lib::curl::PeticionHttp p;
    p.metodo = "POST";
    p.url = d.openai + "/v1/audio/speech";
    p.cabeceras = {{"Authorization", "Bearer " + clave}, {"Content-Type", "application/json"}};
    p.cuerpo = cuerpo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    p.plazo = std::chrono::seconds(15);
    p.tope_cuerpo = TOPE_CUERPO_NUBE;
    auto r = lib::curl::enviar_peticion(p);
    using E = lib::curl::ResultadoHttp::Estado;
    if (r.estado == E::FalloPeticion) return comun::Fallo("Error en API OpenAI: " + r.causa);
    if (r.estado == E::FalloLectura) return comun::Fallo("Error al recibir audio de OpenAI: " + r.causa);
    // Unlike the read-aloud path, no minimum body size is checked here.
    return std::move(r.cuerpo);
}

comun::Resultado<std::string> sintetizar_elevenlabs(std::string_view texto, std::string_view voz,
                                                    const std::string& clave, const DireccionesVoz& d) {
    // The id goes into the URL path, so the check below runs on the id actually used, including
    // the default.
    const std::string id = voz.empty() ? std::string("89p93Qtw9WghPz7veFGN") : std::string(voz);
    // El identificador va en la ruta: sólo letras, dígitos, '_' y '-'.
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return comun::Fallo("Error en API ElevenLabs: identificador de voz no válido");
    nlohmann::ordered_json cuerpo;
    cuerpo["text"] = std::string(texto);
    cuerpo["model_id"] = "eleven_multilingual_v2";
    cuerpo["voice_settings"] = {{"stability", 0.5}, {"similarity_boost", 0.85}};
    lib::curl::PeticionHttp p;
    p.metodo = "POST";
    p.url = d.elevenlabs + "/v1/text-to-speech/" + id;
    p.cabeceras = {{"xi-api-key", clave}, {"Content-Type", "application/json"}};
    p.cuerpo = cuerpo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    p.plazo = std::chrono::seconds(15);
    p.tope_cuerpo = TOPE_CUERPO_NUBE;
    auto r = lib::curl::enviar_peticion(p);
    using E = lib::curl::ResultadoHttp::Estado;
    if (r.estado == E::FalloPeticion) return comun::Fallo("Error en API ElevenLabs: " + r.causa);
    if (r.estado == E::FalloLectura) return comun::Fallo("Error al recibir audio de ElevenLabs: " + r.causa);
    return std::move(r.cuerpo);
}

}  // namespace ridazer::locucion
