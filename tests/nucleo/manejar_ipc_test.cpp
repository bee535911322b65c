/*
 * Checks manejar_ipc, which turns a JSON message from the page into direct service calls, queued
 * commands, both, or nothing. A Banco wires every service to a lambda that logs the call. Its
 * atender clears that log, handles one message, waits for the action worker and for any calls made
 * from other threads, then appends the queued commands, so each case compares one text of calls
 * followed by commands. The main table walks every known action with valid, missing and
 * wrong-typed keys, and checks the activity stamps and a silent console. Further tests cover
 * unwired services, a throwing service and the numeric readers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/carpeta_temporal.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "mensajes/actividad.h"
#include "nucleo/acciones_ipc.h"
#include "nucleo/manejar_ipc.h"
#include "apoyo/describir_comando.h"

using namespace ridazer;
using namespace ridazer::nucleo;
using pruebas::describir;
namespace fs = std::filesystem;

namespace {

// What frecuencias_acorde returns for the chord name "C". The table expects all six values,
// including the leading 0.0, in the queued SonarAcordeKarplus.
const std::vector<double> FRECUENCIAS_DO = {0.0, 130.81, 164.81, 196.0, 261.63, 329.63};

// Un contexto cuyos servicios anotan cada llamada en un registro.
struct Banco {
    // Context handed to manejar_ipc; the constructor replaces its services with logging lambdas.
    ContextoIpc ctx;
    // Guards registro, because some services run on other threads while the test thread polls the
    // log.
    std::mutex m;
    std::vector<std::string> registro;
    // Returned by directorio_cancionero; each test sets it to decide what abrir_carpeta_cancionero
    // may open.
    std::string carpeta_cancionero;

    void anotar(std::string s) {
        std::lock_guard<std::mutex> g(m);
        registro.push_back(std::move(s));
    }
    // Returns a copy taken under the lock, so polling never reads while another thread is
    // appending.
    std::vector<std::string> leer_registro() {
        std::lock_guard<std::mutex> g(m);
        return registro;
    }

    Banco() {
        ctx.cola_comandos = mensajes::crear_cola_comandos();
        // Device rate passed to cargar_alerta and to the locution request; it appears as 48000 in
        // the expected text.
        ctx.frecuencia_dispositivo_hz = 48000;
        // Worker on which direct actions run; atender waits for it to empty.
        ctx.acciones = crear_trabajador_acciones_ipc();
        auto& s = ctx.servicios;
        // Each service logs its name and arguments in the form the table expects, for example
        // abrir(/path) or fav_pista(12).
        s.abrir_en_sistema = [this](const std::string& x) { anotar("abrir(" + x + ")"); };
        s.conmutar_favorito_pista = [this](std::int64_t id) { anotar("fav_pista(" + std::to_string(id) + ")"); };
        s.conmutar_favorito_album = [this](const std::string& id) { anotar("fav_album(" + id + ")"); };
        s.agregar_carpeta_musica = [this](const std::string& r) { anotar("agregar(" + r + ")"); };
        s.eliminar_carpeta_musica = [this](const std::string& r) { anotar("eliminar(" + r + ")"); };
        s.restaurar_carpeta_musica_defecto = [this] { anotar("restaurar()"); };
        s.cambiar_carpeta_cancionero = [this](const std::string& r) { anotar("cancionero(" + r + ")"); };
        s.directorio_cancionero = [this] {
            anotar("dir_cancionero()");
            return carpeta_cancionero;
        };
        // Logs the name of the thread it runs on; the table expects escaner-cancionero-async, so
        // the scan does not run on the caller's thread.
        s.hilo_escaneo_cancionero = [this] { anotar("escaneo(" + comun::nombre_hilo_actual() + ")"); };
        // Logs persistir(id,text). The table shows that ids at or below 0, empty text and a string
        // id never reach it.
        s.hilo_persistir_letra = [this](std::int64_t id, std::string t) {
            anotar("persistir(" + std::to_string(id) + "," + t + ")");
        };
        // Logs the request's text, voice, motor, alert name and rate joined by '|', so each table
        // entry shows every field of the PeticionLocucion.
        s.lanzar_locucion = [this](const PeticionLocucion& p) {
            anotar("locucion(" + p.texto + "|" + p.voz + "|" + std::to_string(p.motor) + "|" + p.alerta +
                   "|" + std::to_string(p.frecuencia_hz) + ")");
        };
        s.cargar_alerta = [this](const std::string& nombre, std::uint32_t hz) {
            anotar("alerta(" + nombre + "," + std::to_string(hz) + ")");
            // Returns no samples for "ninguno" and two samples otherwise, which the table shows as
            // EmitirLocucion{n=0} or EmitirLocucion{n=2}.
            return nombre == "ninguno" ? std::vector<float>{} : std::vector<float>{0.5f, 0.25f};
        };
        // Only "C" is known. Any other name yields nothing, and the chord is still queued, with an
        // empty list.
        s.frecuencias_acorde = [this](const std::string& acorde) -> std::optional<std::vector<double>> {
            anotar("acorde(" + acorde + ")");
            if (acorde == "C") return FRECUENCIAS_DO;
            return std::nullopt;
        };
    }

    // Atiende el mensaje; devuelve las llamadas a servicios seguidas de las
    // órdenes encoladas, unidas por " ; ". Espera a los hilos que se esperan.
    std::string atender(const std::string& mensaje, std::size_t llamadas_esperadas) {
        {
            // Each call starts from an empty log, so only this message's calls are compared.
            std::lock_guard<std::mutex> g(m);
            registro.clear();
        }
        manejar_ipc(ctx, mensaje);
        // Direct actions are finished once the worker is empty. Calls from threads those actions
        // start may come later, hence the polling for llamadas_esperadas entries.
        ctx.acciones->esperar_vacio();
        // Twenty seconds is only a ceiling; the loop ends as soon as the expected number of calls
        // is logged.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (leer_registro().size() < llamadas_esperadas && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<std::string> partes = leer_registro();
        while (auto c = mensajes::sacar_comando(*ctx.cola_comandos)) partes.push_back(describir(*c));
        std::string s;
        // Parts are joined with " ; "; with no parts the result is the empty string, which the
        // table uses for "nothing".
        for (const auto& p : partes) s += (s.empty() ? "" : " ; ") + p;
        return s;
    }
};

// Counts the service calls in an expected text, so atender knows how many to wait for. It splits
// on " ; " and counts parts that start lowercase. For example, "dir_cancionero() ; abrir(/t)"
// gives 2, "alerta(x,48000) ; EmitirLocucion{n=2}" gives 1, and "" gives 0 because the loop never
// runs.
std::size_t llamadas_en(const std::string& esperado) {
    // Las llamadas a servicios llevan "(" y minúscula inicial; las órdenes, "{".
    std::size_t n = 0, i = 0;
    while (i < esperado.size()) {
        std::size_t fin = esperado.find(" ; ", i);
        if (fin == std::string::npos) fin = esperado.size();
        const std::string parte = esperado.substr(i, fin - i);
        if (!parte.empty() && std::islower(static_cast<unsigned char>(parte[0]))) ++n;
        // Skips the three-character separator; after the last part, i passes the end and the loop
        // stops.
        i = fin + 3;
    }
    return n;
}

std::string acciones_en(const std::string& mensaje) {
    // Parses without exceptions. Invalid text yields a discarded value that is not an object, so
    // the function returns an empty name.
    auto j = nlohmann::json::parse(mensaje, nullptr, false);
    // The action name marks which actions the table has covered with some effect.
    if (j.is_object() && j.contains("accion") && j["accion"].is_string()) return j["accion"];
    return "";
}

}  // namespace

// Una tabla sobre las 67 acciones: válidas, sin claves, con claves de otra
// clase y los bordes de cada lector.
TEST(ManejarIpc, TablaDeLasSesentaYSieteAcciones) {
    pruebas::CarpetaTemporal tmp;
    // The sub folder must exist so that a path running through ".." can be resolved.
    fs::create_directories(tmp / "sub");
    // Canonical form, which is how an opened directory is expected to appear in the log.
    const std::string dir = fs::canonical(tmp.ruta()).string();
    // The same folder reached through "sub/../sub"; abrir_url is expected to open it under its
    // canonical name, sub.
    const std::string sub_con_puntos = (tmp.ruta() / "sub" / ".." / "sub").string();
    const std::string sub = fs::canonical(tmp.ruta() / "sub").string();

    struct Caso {
        std::string mensaje;
        std::string esperado;  // "" = nada
    };
    // Voice expected whenever the message gives no voz or a voz that is not a string.
    const std::string VOZ = "es_AR-daniela-high";
    // Expected text uses name(args) for service calls, Name{fields} for queued commands, and ""
    // for no effect; a '-' field marks an id, path or seek that was rejected or absent. A key with
    // the wrong type falls back to its default, and so does a natural written with a fraction, an
    // exponent or a sign. 8-bit naturals keep their low bits: 258 becomes 2, 259 becomes 3, 257
    // becomes 1 and 300 becomes 44.
    const std::vector<Caso> casos = {
        // transporte
        {R"({"accion":"play"})", R"(Transporte{"play"})"},
        {R"({"accion":"pause"})", R"(Transporte{"pause"})"},
        {R"({"accion":"stop"})", R"(Transporte{"stop"})"},
        {R"({"accion":"next"})", R"(Transporte{"next"})"},
        {R"({"accion":"prev","accion_transporte":"pause","x":[1]})", R"(Transporte{"prev"})"},
        // posición: "tiempo" sólo si falta "segundos"
        {R"({"accion":"seek","segundos":12.5})", "Posicion{12.5}"},
        {R"({"accion":"seek","tiempo":42})", "Posicion{42}"},
        {R"({"accion":"seek","segundos":"12","tiempo":42})", "Posicion{0}"},
        {R"({"accion":"seek","segundos":null,"tiempo":5})", "Posicion{0}"},
        {R"({"accion":"posicion"})", "Posicion{0}"},
        {R"({"accion":"posicion","tiempo":-3.25})", "Posicion{-3.25}"},
        // pistas
        {R"({"accion":"track","indice":3,"id":17,"ruta":"/m/a.flac"})", R"(Pista{17,3,"/m/a.flac"})"},
        {R"({"accion":"track"})", "Pista{-,0,-}"},
        {R"({"accion":"track","id":3.5,"indice":7})", "Pista{-,7,-}"},
        {R"({"accion":"track","id":-4})", "Pista{-4,0,-}"},
        {R"({"accion":"track","id":1e2,"indice":-1,"ruta":5})", "Pista{-,0,-}"},
        {R"({"accion":"track","id":9223372036854775807,"indice":18446744073709551615,"ruta":""})",
         R"(Pista{9223372036854775807,18446744073709551615,""})"},
        {R"({"accion":"track","id":9223372036854775808,"indice":18446744073709551616})", "Pista{-,0,-}"},
        {R"({"accion":"track","id":"12","indice":"5"})", "Pista{-,0,-}"},
        {R"({"accion":"cargar_deck_b","id":8,"indice":2,"ruta":"/m/b.flac"})",
         R"(CargarPistaDeckB{8,2,"/m/b.flac"})"},
        {R"({"accion":"cargar_deck_b","indice":1.0})", "CargarPistaDeckB{-,0,-}"},
        {R"({"accion":"karaoke","activo":false})", "Karaoke{}"},
        {R"({"accion":"salida_pc"})", "Salida{false}"},
        {R"({"accion":"salida_movil"})", "Salida{true}"},
        // volumen y ecualizador
        {R"({"accion":"ajustar_volumen"})", "AjustarVolumen{1}"},
        {R"({"accion":"ajustar_volumen","volumen":0.5})", "AjustarVolumen{0.5}"},
        {R"({"accion":"ajustar_volumen","volumen":"0.5"})", "AjustarVolumen{1}"},
        {R"({"accion":"ajustar_volumen","volumen":1e39})", "AjustarVolumen{inf}"},
        {R"({"accion":"ajustar_volumen","volumen":0.1})", "AjustarVolumen{0.1}"},
        {R"({"accion":"eq_banda","banda":5,"ganancia":-3.5})", "EqBanda{5,-3.5,1}"},
        {R"({"accion":"eq_banda","banda":300})", "EqBanda{300,0,1}"},
        {R"({"accion":"eq_banda","banda":-1,"ganancia":true})", "EqBanda{0,0,1}"},
        {R"({"accion":"fx_vocal","reverb":0.4,"delay_ms":220,"feedback":0.32})", "AjustarFxVocal{0.4,220,0.32}"},
        {R"({"accion":"fx_vocal"})", "AjustarFxVocal{0,0,0}"},
        // banderas: sólo true y false
        {R"({"accion":"conmutar_dither","activo":0})", "ConmutarDither{true}"},
        {R"({"accion":"conmutar_dither","activo":false})", "ConmutarDither{false}"},
        {R"({"accion":"conmutar_filtro_subsonico","activo":"false"})", "ConmutarFiltroSubsonico{true}"},
        {R"({"accion":"conmutar_filtro_subsonico","activo":false})", "ConmutarFiltroSubsonico{false}"},
        {R"({"accion":"conmutar_modo_exclusivo"})", "ConmutarModoExclusivo{true}"},
        {R"({"accion":"conmutar_modo_exclusivo","activo":false})", "ConmutarModoExclusivo{false}"},
        {R"({"accion":"conmutar_convolucion_ir","perfil":3,"activo":false})", "ConmutarConvolucionIr{3,false}"},
        {R"({"accion":"conmutar_convolucion_ir","perfil":259})", "ConmutarConvolucionIr{3,true}"},
        // naturales de 8 bits: bits bajos; fracción, exponente o signo no son naturales
        {R"({"accion":"conmutar_resampling","modo":258})", "ConmutarResampling{2}"},
        {R"({"accion":"conmutar_resampling","modo":1.0})", "ConmutarResampling{0}"},
        {R"({"accion":"conmutar_resampling","modo":-1})", "ConmutarResampling{0}"},
        {R"({"accion":"conmutar_resampling","modo":1})", "ConmutarResampling{1}"},
        {R"({"accion":"conmutar_resampling","modo":1e0})", "ConmutarResampling{0}"},
        {R"({"accion":"conmutar_crossfeed","modo":4})", "ConmutarCrossfeed{4}"},
        {R"({"accion":"conmutar_crossfeed","modo":"4"})", "ConmutarCrossfeed{0}"},
        {R"({"accion":"configurar_bacch"})", "ConfigurarBacch{30,1.5,6}"},
        {R"({"accion":"configurar_bacch","angulo":45,"distancia":2,"gamma":3.5})", "ConfigurarBacch{45,2,3.5}"},
        {R"({"accion":"configurar_recinto_acustico"})", "ConfigurarRecintoAcustico{0.85,0.15,0.28,0}"},
        {R"({"accion":"configurar_recinto_acustico","tipo":2,"rt60":1.2,"mix":0.3,"damping":0.5})",
         "ConfigurarRecintoAcustico{1.2,0.3,0.5,2}"},
        {R"({"accion":"conmutar_topologia_sala"})", "ConmutarTopologiaSala{1,0}"},
        {R"({"accion":"conmutar_topologia_sala","modo":2,"vol_zona_b":0.5})", "ConmutarTopologiaSala{0.5,2}"},
        {R"({"accion":"conmutar_ducking_manual"})", "ConmutarDuckingManual{false}"},
        {R"({"accion":"conmutar_ducking_manual","activo":true})", "ConmutarDuckingManual{true}"},
        {R"({"accion":"conmutar_miniatura"})", "ConmutarMiniatura{false}"},
        {R"({"accion":"conmutar_miniatura","activo":true})", "ConmutarMiniatura{true}"},
        {R"({"accion":"conmutar_modo_doble_bandeja"})", "ConmutarModoDobleBandeja{true}"},
        {R"({"accion":"conmutar_modo_doble_bandeja","activo":false})", "ConmutarModoDobleBandeja{false}"},
        // lounge y decks
        {R"({"accion":"conmutar_ambiente_lounge"})", "ConmutarAmbienteLounge{1}"},
        {R"({"accion":"conmutar_ambiente_lounge","modo":3})", "ConmutarAmbienteLounge{3}"},
        {R"({"accion":"conmutar_ambiente_lounge","modo":2.0})", "ConmutarAmbienteLounge{1}"},
        {R"({"accion":"regular_crossfader_lounge"})", "RegularCrossfaderLounge{0}"},
        {R"({"accion":"regular_crossfader_lounge","posicion":0.75})", "RegularCrossfaderLounge{0.75}"},
        {R"({"accion":"conmutar_low_swap_lounge"})", "ConmutarLowSwapLounge{true}"},
        {R"({"accion":"conmutar_low_swap_lounge","activo":false})", "ConmutarLowSwapLounge{false}"},
        {R"({"accion":"conmutar_automix_lounge"})", "ConmutarAutomixLounge{true}"},
        {R"({"accion":"conmutar_automix_lounge","activo":false})", "ConmutarAutomixLounge{false}"},
        {R"({"accion":"conmutar_cue_lounge"})", "ConmutarCueLounge{1,true}"},
        {R"({"accion":"conmutar_cue_lounge","deck":0,"activo":false})", "ConmutarCueLounge{0,false}"},
        {R"({"accion":"regular_cue_mix_lounge"})", "RegularCueMixLounge{0}"},
        {R"({"accion":"regular_cue_mix_lounge","mix":0.3})", "RegularCueMixLounge{0.3}"},
        {R"({"accion":"regular_volumen_cue_lounge"})", "RegularVolumenCueLounge{0.85}"},
        {R"({"accion":"regular_volumen_cue_lounge","volumen":1.2})", "RegularVolumenCueLounge{1.2}"},
        {R"({"accion":"ajustar_isolador_lounge"})", "AjustarIsoladorLounge{0,0,0,0}"},
        {R"({"accion":"ajustar_isolador_lounge","deck":1,"graves":-6,"medios":1.5,"agudos":3})",
         "AjustarIsoladorLounge{-6,1.5,3,1}"},
        {R"({"accion":"regular_fader_canal_lounge"})", "RegularFaderCanalLounge{1,0}"},
        {R"({"accion":"regular_fader_canal_lounge","deck":1,"nivel":0.5})", "RegularFaderCanalLounge{0.5,1}"},
        {R"({"accion":"regular_pitch_deck"})", "RegularPitchDeck{0,0}"},
        {R"({"accion":"regular_pitch_deck","deck":1,"pitch":-8.5})", "RegularPitchDeck{-8.5,1}"},
        {R"({"accion":"conmutar_keylock_deck"})", "ConmutarKeylockDeck{0,true}"},
        {R"({"accion":"conmutar_keylock_deck","deck":1,"activo":false})", "ConmutarKeylockDeck{1,false}"},
        {R"({"accion":"ajustar_filter_fx_lounge"})", "AjustarFilterFxLounge{0,0}"},
        {R"({"accion":"ajustar_filter_fx_lounge","deck":1,"corte":-0.5})", "AjustarFilterFxLounge{-0.5,1}"},
        {R"({"accion":"ejecutar_loop_deck"})", R"(EjecutarLoopDeck{"in",0})"},
        {R"({"accion":"ejecutar_loop_deck","deck":1,"accion_loop":"reloop"})", R"(EjecutarLoopDeck{"reloop",1})"},
        {R"({"accion":"ejecutar_loop_deck","accion_loop":7})", R"(EjecutarLoopDeck{"in",0})"},
        {R"({"accion":"transporte_cue_deck"})", "TransporteCueDeck{0}"},
        {R"({"accion":"transporte_cue_deck","deck":1})", "TransporteCueDeck{1}"},
        // deck B: "accion_transporte" obligatorio
        {R"({"accion":"transporte_deck_b"})", ""},
        {R"({"accion":"transporte_deck_b","accion_transporte":5})", ""},
        {R"({"accion":"transporte_deck_b","accion_transporte":"PAUSE"})", R"(ControlDeckB{"play",-})"},
        {R"({"accion":"transporte_deck_b","accion_transporte":"pause"})", R"(ControlDeckB{"pause",-})"},
        {R"({"accion":"transporte_deck_b","accion_transporte":"stop"})", R"(ControlDeckB{"stop",-})"},
        {R"({"accion":"transporte_deck_b","accion_transporte":"seek","seek":12.5})", R"(ControlDeckB{"seek",12.5})"},
        {R"({"accion":"transporte_deck_b","accion_transporte":"play","seek":"3"})", R"(ControlDeckB{"play",-})"},
        // preescucha
        {R"({"accion":"comando_cue_pfl"})", R"(ComandoCuePfl{-,-,"play",-1})"},
        {R"({"accion":"comando_cue_pfl","accion_cue":"stop"})", R"(ComandoCuePfl{-,-,"stop",-1})"},
        {R"({"accion":"comando_cue_pfl","accion_cue":"seek","seek_s":30.5,"pista_id":12,"ruta":"/m/b.flac"})",
         R"(ComandoCuePfl{30.5,"/m/b.flac","seek",12})"},
        {R"({"accion":"comando_cue_pfl","accion_cue":"pause","pista_id":1.5})", R"(ComandoCuePfl{-,-,"play",-1})"},
        {R"({"accion":"configurar_ruteo_cue"})", "ConfigurarRuteoCue{1,0.5,0}"},
        {R"({"accion":"configurar_ruteo_cue","modo":2,"vol":0.8,"mix":0.25})", "ConfigurarRuteoCue{0.8,0.25,2}"},
        // biblioteca y DIGICOM
        {R"({"accion":"cambiar_carpeta"})", ""},
        {R"({"accion":"cambiar_carpeta","ruta":3})", ""},
        {R"({"accion":"cambiar_carpeta","ruta":"/musica"})", R"(CambiarCarpeta{"/musica"})"},
        {R"({"accion":"guardar_digicom_tags"})", R"(GuardarDigicomTags{0,"","","",-})"},
        {R"({"accion":"guardar_digicom_tags","indice":4,"titulo":"T","artista":"A","album":"Ál"})",
         R"(GuardarDigicomTags{4,"T","A","Ál",-})"},
        {R"({"accion":"guardar_digicom_tags","indice":4,"id":31,"titulo":"T","artista":"A","album":"Ál"})",
         R"(GuardarDigicomTags{4,"T","A","Ál",31})"},
        {R"({"accion":"guardar_digicom_tags","indice":4,"id":"31","titulo":"T"})", R"(GuardarDigicomTags{4,"T","","",-})"},
        {R"({"accion":"procesar_digicom_audio"})", R"(ProcesarDigicomAudio{"normalizar"})"},
        {R"({"accion":"procesar_digicom_audio","operacion":"invertir_fase"})", R"(ProcesarDigicomAudio{"invertir_fase"})"},
        {R"({"accion":"comando_cd","accion_cd":1})", "ComandoCd{1}"},
        {R"({"accion":"comando_cd"})", "ComandoCd{0}"},
        {R"({"accion":"comando_cd","accion_cd":257})", "ComandoCd{1}"},
        // afinador y córtex
        {R"({"accion":"conmutar_afinador"})", "ConmutarAfinador{true}"},
        {R"({"accion":"conmutar_afinador","activo":false})", "ConmutarAfinador{false}"},
        {R"({"accion":"calibrar_a4"})", "CalibrarA4{440}"},
        {R"({"accion":"calibrar_a4","a4_hz":432.5})", "CalibrarA4{432.5}"},
        {R"({"accion":"cambiar_temperamento"})", "CambiarTemperamento{0}"},
        {R"({"accion":"cambiar_temperamento","temperamento_id":3})", "CambiarTemperamento{3}"},
        {R"({"accion":"configurar_circadiano_markov"})", "ConfigurarCircadianoMarkov{2.1,255,true}"},
        {R"({"accion":"configurar_circadiano_markov","cuadrante_id":-3})", "ConfigurarCircadianoMarkov{2.1,255,true}"},
        {R"({"accion":"configurar_circadiano_markov","cuadrante_id":300})", "ConfigurarCircadianoMarkov{2.1,44,true}"},
        {R"({"accion":"configurar_circadiano_markov","cuadrante_id":2,"activo":false,"entropia_objetivo":1.5})",
         "ConfigurarCircadianoMarkov{1.5,2,false}"},
        // locución
        {R"({"accion":"detener_locucion"})", "CortarLocucion{}"},
        {R"({"accion":"tocar_chime_hifi"})", "alerta(chime_tubular,48000) ; EmitirLocucion{n=2}"},
        {R"({"accion":"tocar_chime_hifi","sonido":"ninguno"})", "alerta(ninguno,48000) ; EmitirLocucion{n=0}"},
        {R"({"accion":"tocar_chime_hifi","sonido":3})", "alerta(chime_tubular,48000) ; EmitirLocucion{n=2}"},
        // acordes: una lista manda sobre el nombre, aunque venga vacía
        {R"({"accion":"sonar_acorde_karplus","frecuencias":[],"acorde":"C"})", "SonarAcordeKarplus{[],22,0,0}"},
        {R"({"accion":"sonar_acorde_karplus","frecuencias":[110,"x",220.5]})", "SonarAcordeKarplus{[110,220.5],22,0,0}"},
        // doce cuerdas como mucho: las de más no suenan
        {R"({"accion":"sonar_acorde_karplus","frecuencias":[1,2,"x",3,4,5,6,7,8,9,10,11,12,13,14]})",
         "SonarAcordeKarplus{[1,2,3,4,5,6,7,8,9,10,11,12],22,0,0}"},
        {R"({"accion":"sonar_acorde_karplus","acorde":"C"})",
         "acorde(C) ; SonarAcordeKarplus{[0,130.81,164.81,196,261.63,329.63],22,0,0}"},
        {R"({"accion":"sonar_acorde_karplus","acorde":"Xyz"})", "acorde(Xyz) ; SonarAcordeKarplus{[],22,0,0}"},
        {R"({"accion":"sonar_acorde_karplus"})", "SonarAcordeKarplus{[],22,0,0}"},
        {R"({"accion":"sonar_acorde_karplus","frecuencias":"110","acorde":"C","rasgueo_ms":35,"modo_articulacion":1,"perfil_cuerpo":258})",
         "acorde(C) ; SonarAcordeKarplus{[0,130.81,164.81,196,261.63,329.63],35,1,2}"},
        // anuncios
        {R"({"accion":"sintetizar_anuncio"})", "locucion(|" + VOZ + "|1|chime_tubular|48000)"},
        {R"({"accion":"sintetizar_anuncio","texto":"Hola","voz":"es_ES-x","chime":false})",
         "locucion(Hola|es_ES-x|1|ninguno|48000)"},
        {R"({"accion":"sintetizar_anuncio","texto":"Hola","alerta":""})", "locucion(Hola|" + VOZ + "|1||48000)"},
        {R"({"accion":"sintetizar_anuncio","alerta":5,"chime":false})", "locucion(|" + VOZ + "|1|ninguno|48000)"},
        {R"({"accion":"sintetizar_anuncio","chime":0,"voz":7})", "locucion(|" + VOZ + "|1|chime_tubular|48000)"},
        {R"({"accion":"sintetizar_anuncio","alerta":"gong","chime":false})", "locucion(|" + VOZ + "|1|gong|48000)"},
        // un aviso de agenda que otra página ya pidió no suena otra vez; otro aviso sí
        {R"({"accion":"sintetizar_anuncio","texto":"Hola","chime":true,"clave_agenda":"09:41|Hola ipc"})",
         "locucion(Hola|" + VOZ + "|1|chime_tubular|48000)"},
        {R"({"accion":"sintetizar_anuncio","texto":"Hola","chime":true,"clave_agenda":"09:41|Hola ipc"})", ""},
        {R"({"accion":"sintetizar_anuncio","texto":"Hola","chime":true,"clave_agenda":"09:42|Hola ipc"})",
         "locucion(Hola|" + VOZ + "|1|chime_tubular|48000)"},
        {R"({"accion":"disparar_anuncio_rapido"})",
         "locucion(Estimados comensales, la cocina tomará los últimos pedidos en 15 minutos. Muchas gracias.|" +
             VOZ + "|1|campana_cena|48000)"},
        {R"({"accion":"disparar_anuncio_rapido","id":5})",
         "locucion(Estimados comensales, la cocina tomará los últimos pedidos en 15 minutos. Muchas gracias.|" +
             VOZ + "|1|campana_cena|48000)"},
        {R"({"accion":"disparar_anuncio_rapido","id":"DESPEDIDA"})",
         "locucion(Aviso del salón principal.|" + VOZ + "|1|chime_tubular|48000)"},
        {R"({"accion":"disparar_anuncio_rapido","id":"despedida"})",
         "locucion(Agradecemos su grata visita y les deseamos un excelente descanso. ¡Hasta muy pronto!|" + VOZ +
             "|1|chime_aeropuerto|48000)"},
        {R"({"accion":"disparar_anuncio_rapido","id":"bienvenida"})",
         "locucion(Bienvenidos a Do Zevovav. Les deseamos una velada inolvidable con la mejor música.|" + VOZ +
             "|1|timbre_recepcion|48000)"},
        {R"({"accion":"disparar_anuncio_rapido","id":"degustacion"})",
         "locucion(Comienza en este momento el servicio especial de degustación en el salón principal.|" + VOZ +
             "|1|gong_ceremonial|48000)"},
        // abrir: sólo http(s) y carpetas que existen
        {R"({"accion":"abrir_url","url":"https://ridazer.example/ayuda?x=1"})", "abrir(https://ridazer.example/ayuda?x=1)"},
        {R"({"accion":"abrir_url","url":"http://192.168.1.2:8443/"})", "abrir(http://192.168.1.2:8443/)"},
        {R"({"accion":"abrir_url"})", ""},
        {R"({"accion":"abrir_url","url":7})", ""},
        {R"({"accion":"abrir_url","url":"file:///tmp"})", ""},
        {R"({"accion":"abrir_url","url":"/bin/sh"})", ""},
        {R"({"accion":"abrir_url","url":"/no/existe/esta/carpeta"})", ""},
        {R"({"accion":"abrir_url","url":"HTTPS://x.org"})", ""},
        {R"({"accion":"abrir_url","url":"https://"})", ""},
        {R"({"accion":"abrir_url","url":"https://a b"})", ""},
        {R"j({"accion":"abrir_url","url":"javascript:alert(1)"})j", ""},
        {nlohmann::json{{"accion", "abrir_url"}, {"url", dir}}.dump(), "abrir(" + dir + ")"},
        {nlohmann::json{{"accion", "abrir_url"}, {"url", sub_con_puntos}}.dump(), "abrir(" + sub + ")"},
        // favoritos
        {R"({"accion":"like_pista","id":12})", "fav_pista(12)"},
        {R"({"accion":"like_pista","id":-3})", "fav_pista(-3)"},
        {R"({"accion":"like_pista","id":"12"})", ""},
        {R"({"accion":"like_pista","id":12.0})", ""},
        {R"({"accion":"like_pista"})", ""},
        {R"({"accion":"like_album","id":"artista___album"})", "fav_album(artista___album)"},
        {R"({"accion":"like_album","id":12})", ""},
        // carpetas: "ruta" obligatoria y recortada de espacios Unicode
        {"{\"accion\":\"carpetas_musica_agregar\",\"ruta\":\"  /m/nueva \\t\\n\"}", "agregar(/m/nueva)"},
        {"{\"accion\":\"carpetas_musica_agregar\",\"ruta\":\"\\u3000\\u00a0/m/con espacio\\u2003\"}",
         "agregar(/m/con espacio)"},
        {"{\"accion\":\"carpetas_musica_agregar\",\"ruta\":\" \\u00a0 \"}", ""},
        {R"({"accion":"carpetas_musica_agregar"})", ""},
        {R"({"accion":"carpetas_musica_eliminar","ruta":"/m/vieja\n"})", "eliminar(/m/vieja)"},
        {R"({"accion":"carpetas_musica_eliminar","ruta":true})", ""},
        {R"({"accion":"carpetas_musica_restaurar_defecto","ruta":"/x"})", "restaurar()"},
        {R"({"accion":"cambiar_carpeta_cancionero","ruta":" /m/cancionero "})", "cancionero(/m/cancionero)"},
        {R"({"accion":"cambiar_carpeta_cancionero"})", ""},
        // hilos del cancionero y de la letra
        {R"({"accion":"escanear_cancionero"})", "escaneo(escaner-cancionero-async)"},
        {R"({"accion":"abrir_carpeta_cancionero"})", "dir_cancionero() ; abrir(" + dir + ")"},
        {R"({"accion":"guardar_traduccion_letra","id":7,"letra_espanol":"Hola\nmundo"})", "persistir(7,Hola\nmundo)"},
        {R"({"accion":"guardar_traduccion_letra","id":0,"letra_espanol":"x"})", ""},
        {R"({"accion":"guardar_traduccion_letra","id":-2,"letra_espanol":"x"})", ""},
        {R"({"accion":"guardar_traduccion_letra","id":7,"letra_espanol":""})", ""},
        {R"({"accion":"guardar_traduccion_letra","id":7})", ""},
        {R"({"accion":"guardar_traduccion_letra","id":"7","letra_espanol":"x"})", ""},
        // mensajes que no son órdenes
        {"no es json", ""},
        {R"({"accion":"play"} sobra)", ""},
        {"[1,2]", ""},
        {R"("play")", ""},
        {"{}", ""},
        {R"({"accion":42})", ""},
        {R"({"accion":null})", ""},
        {R"({"accion":"PLAY"})", ""},
        {R"({"accion":"ducking_suave"})", ""},
        {R"({"accion":"reproducir"})", ""},
        {"{\"accion\":\"play\",\"x\":\"\xff\"}", ""},
    };

    // One Banco serves the whole table, so state carries over between messages: the repeated
    // clave_agenda is rejected only because the case before it already sounded.
    Banco banco;
    // Points the cancionero at the temporary folder, which abrir_carpeta_cancionero then opens as
    // dir.
    banco.carpeta_cancionero = tmp.ruta().string();
    std::set<std::string> cubiertas;
    for (const auto& c : casos) {
        // Both activity stamps are cleared before each case, so the checks below see only this
        // message.
        mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
        mensajes::ACTIVIDAD_RECIENTE.store(0);
        // Any line printed while handling a case makes that case fail.
        comun::CapturaConsola consola;
        // The number of lowercase parts tells atender how many service calls to wait for.
        const std::string obtenido = banco.atender(c.mensaje, llamadas_en(c.esperado));
        // The whole result is compared as one string, so both the order of calls and the exact
        // command fields matter.
        EXPECT_EQ(obtenido, c.esperado) << c.mensaje;
        // Sólo lo que se encola sella actividad; las acciones directas no.
        const bool encolo = c.esperado.find('{') != std::string::npos;
        // ACTIVIDAD_RECIENTE becomes exactly 1 when a command is queued. It stays 0 for direct
        // calls and for rejected messages, which also leave ULTIMA_ACTIVIDAD_MS at 0.
        EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), encolo ? 1 : 0) << c.mensaje;
        EXPECT_EQ(mensajes::ULTIMA_ACTIVIDAD_MS.load() != 0, encolo) << c.mensaje;
        // Handling a valid or invalid message prints nothing at all.
        EXPECT_TRUE(consola.lineas().empty()) << c.mensaje << "\n" << consola.todo();
        // Only cases with some effect count toward coverage; rejected variants of an action do
        // not.
        if (!c.esperado.empty()) cubiertas.insert(acciones_en(c.mensaje));
    }
    // Cada una de las 67 acciones tiene al menos un caso con efecto.
    const auto& conocidas = acciones_ipc_conocidas();
    // The list of known actions must hold exactly 67 names.
    EXPECT_EQ(conocidas.size(), 67u);
    // Each known name needs at least one case with an effect.
    for (auto nombre : conocidas) EXPECT_TRUE(cubiertas.count(std::string(nombre))) << nombre;
    // Together with the loop above, this rules out any covered name that is missing from the known
    // list.
    EXPECT_EQ(cubiertas.size(), 67u);
    // Leaves the global stamps at zero once the table is done.
    mensajes::ACTIVIDAD_RECIENTE.store(0);
    mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
}

// abrir_carpeta_cancionero asks for the folder once and opens it only if it is an existing
// directory. A regular file, a missing path, an empty string and a URL all stop after the lookup.
TEST(ManejarIpc, CarpetaDelCancioneroQueNoEsCarpetaNoSeAbre) {
    pruebas::CarpetaTemporal tmp;
    // A regular file with desktop-entry content; it must not be handed to abrir.
    const auto archivo = tmp.ruta() / "programa.desktop";
    { std::ofstream(archivo) << "[Desktop Entry]\n"; }
    Banco banco;
    for (std::string carpeta : {archivo.string(), (tmp.ruta() / "no_existe").string(), std::string(),
                                std::string("https://ridazer.example")}) {
        banco.carpeta_cancionero = carpeta;
        // Exactly one call is expected each time: the lookup.
        EXPECT_EQ(banco.atender(R"({"accion":"abrir_carpeta_cancionero"})", 1), "dir_cancionero()") << carpeta;
    }
}

// Without any services wired, direct actions are skipped, but actions that queue commands still
// reach the queue.
TEST(ManejarIpc, ServiciosSinCablearYFallosDeServicio) {
    // Sin servicios: las acciones directas no hacen nada y las órdenes se encolan igual.
    ContextoIpc ctx;
    ctx.cola_comandos = mensajes::crear_cola_comandos();
    // Sends every known action with one shared set of keys. The set covers the actions that reject
    // a message when ruta, id, accion_transporte, url or letra_espanol is missing.
    for (auto nombre : acciones_ipc_conocidas())
        manejar_ipc(ctx, nlohmann::json{{"accion", nombre}, {"ruta", "/m"}, {"id", 3},
                                        {"accion_transporte", "play"}, {"url", "https://x.org"},
                                        {"letra_espanol", "x"}}
                             .dump());
    // Names of the queued commands, in the order they were drained.
    std::vector<std::string> encoladas;
    while (auto c = mensajes::sacar_comando(*ctx.cola_comandos)) encoladas.push_back(std::string(c->nombre()));
    // 55 acciones encolan; "tocar_chime_hifi" sin cargador de alertas no.
    EXPECT_EQ(encoladas.size(), 54u);
    // The last command drained is the one from sonar_acorde_karplus, which is queued even though
    // frecuencias_acorde is not wired.
    EXPECT_EQ(encoladas.back(), "SonarAcordeKarplus");

    // Un servicio que lanza no rompe el bucle: queda un aviso.
    Banco banco;
    // A direct action whose service throws.
    banco.ctx.servicios.conmutar_favorito_pista = [](std::int64_t) { throw std::runtime_error("base de datos cerrada"); };
    comun::CapturaConsola consola;
    // The exception must not escape manejar_ipc.
    EXPECT_NO_THROW(manejar_ipc(banco.ctx, R"({"accion":"like_pista","id":1})"));
    // The call runs on the worker, so wait for it before looking for the message on the error
    // stream.
    banco.ctx.acciones->esperar_vacio();
    EXPECT_TRUE(consola.contiene(comun::Flujo::Error, "base de datos cerrada"));

    // Sin cola no hay nada que hacer.
    ContextoIpc vacio;
    // A context with no command queue takes the message and does nothing.
    EXPECT_NO_THROW(manejar_ipc(vacio, R"({"accion":"play"})"));
    // The actions handled above stamped the global activity, so it is cleared again.
    mensajes::ACTIVIDAD_RECIENTE.store(0);
    mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
}

TEST(ManejarIpc, LectoresYRecortes) {
    // a_float saturates doubles beyond the float range to positive or negative infinity.
    EXPECT_EQ(a_float(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(a_float(-1e300), -std::numeric_limits<float>::infinity());
    // A value just past FLT_MAX comes back as FLT_MAX, not as infinity.
    EXPECT_EQ(a_float(static_cast<double>(FLT_MAX) * (1 + 1e-9)), FLT_MAX);
    // In-range values convert normally: 0.1 becomes the nearest float.
    EXPECT_EQ(a_float(0.1), 0.1f);
    // Sample object for the readers: negative zero, zero, an integer written with an exponent, and
    // the smallest int64.
    auto j = nlohmann::json::parse(R"({"a":-0,"b":0,"c":1.5e3,"d":-9223372036854775808})");
    // Negative zero reads as the natural 0.
    EXPECT_EQ(leer_natural(j, "a"), std::optional<std::uint64_t>(0));
    EXPECT_EQ(leer_natural(j, "b"), std::optional<std::uint64_t>(0));
    // 1.5e3 is integral but written with an exponent, so it is not a natural.
    EXPECT_FALSE(leer_natural(j, "c"));
    // leer_numero still reads the exponent form, as 1500.
    EXPECT_EQ(leer_numero(j, "c"), std::optional<double>(1500.0));
    // The smallest int64 fits leer_entero exactly.
    EXPECT_EQ(leer_entero(j, "d"), std::optional<std::int64_t>(INT64_MIN));
    // leer_entero rejects the exponent form as well.
    EXPECT_FALSE(leer_entero(j, "c"));
}
