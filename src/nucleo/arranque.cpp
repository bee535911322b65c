#include "nucleo/arranque.h"

#include "comun/consola.h"

namespace ridazer::nucleo {

int arrancar(int argc, char** argv) {
    (void)argc;
    (void)argv;
    comun::progreso("🎧", "Ridazer", "Arranque mínimo: los subsistemas aún no están cableados.");
    return 0;
}

}  // namespace ridazer::nucleo
