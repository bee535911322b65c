// Provisional: los decks aún no leen sus pistas (ningún deck produce muestras)
// y no hay pre-escucha que enrutar. Sustitúyase por la lectura por ventana con
// interpolación, la mezcla A/B con crossfader y el enrutado cue.
#include "motor/motor_audio_realtime/decks.h"

namespace ridazer::motor {

CuadroDecks leer_y_mezclar_decks(EstadoDecks&, std::uint32_t) { return {}; }

bool enrutar_cue(const EstadoDecks&, const CuadroDecks&, ParEstereo&, ParEstereo& salida_cue) {
    salida_cue = {};
    return true;
}

}  // namespace ridazer::motor
