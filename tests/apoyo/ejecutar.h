#pragma once
// Ejecuta un programa de las pruebas (ffmpeg, gio…) con una lista de
// argumentos, sin intérprete de órdenes, y espera a que acabe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace ridazer::pruebas {

struct OpcionesEjecucion {
    std::string salida;              // archivo que recibe la salida estándar ("" = la de la prueba)
    bool errores_a_la_salida = false;  // la salida de errores va adonde la estándar
    bool callar = false;             // lo que no vaya a `salida`, a /dev/null
};

// `args[0]` es el programa: una ruta, o un nombre que se busca en PATH.
// Devuelve su código de salida; -1 si no arrancó o lo terminó una señal.
inline int ejecutar_programa(const std::vector<std::string>& args, const OpcionesEjecucion& opciones = {}) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    if (!opciones.salida.empty())
        posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, opciones.salida.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (opciones.callar)
        posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (opciones.errores_a_la_salida)
        posix_spawn_file_actions_adddup2(&acciones, STDOUT_FILENO, STDERR_FILENO);
    else if (opciones.callar)
        posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = ::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return -1;
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

}  // namespace ridazer::pruebas
