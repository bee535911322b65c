#pragma once
// Consultas de sólo lectura del catálogo: álbumes con filtros, intérpretes con
// sus cuentas y los totales de la colección. Quien llama tiene tomado el
// cerrojo de la base durante toda la llamada.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "biblioteca/base_datos_biblioteca.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {

struct FilaAlbum {
    std::string id;
    std::string interprete_id;
    std::string interprete_nombre;
    std::string titulo;
    std::optional<std::int32_t> anio;
    std::optional<std::string> genero;
    std::optional<std::string> discografica;
    std::int64_t total_pistas = 0;
    std::optional<std::string> ruta_caratula;
    std::optional<std::string> caratula_url;
    std::optional<std::string> historia_disco;
    bool favorito = false;
};

struct FichaInterprete {
    std::string id;
    std::string nombre;
    std::optional<std::string> pais;
    std::optional<std::string> idioma;
    std::optional<std::string> genero_principal;
    std::optional<std::string> biografia;
    std::optional<std::string> foto_local;
    std::optional<std::string> foto_url;
    std::uint64_t total_albumes = 0;
    std::uint64_t total_pistas = 0;
};

struct EstadisticasBiblioteca {
    std::uint64_t total_interpretes = 0;
    std::uint64_t total_albumes = 0;
    std::uint64_t total_pistas = 0;
    double duracion_total_segundos = 0.0;
    std::vector<std::string> generos;
    std::vector<std::int32_t> anios;
};

// Filtros: intérprete exacto (no vacío), género por LIKE (salvo vacío o
// "Todos"), año (> 0), texto recortado por LIKE en título o intérprete.
// Con intérprete presente (aunque vacío) ordena por año y título; si no, por
// intérprete, año y título.
comun::Resultado<std::vector<FilaAlbum>> consultar_albumes(BaseDatosBiblioteca& bd,
                                                           const std::optional<std::string>& interprete_id,
                                                           const std::optional<std::string>& genero,
                                                           std::optional<std::int32_t> anio,
                                                           const std::optional<std::string>& texto);

comun::Resultado<std::vector<FichaInterprete>> consultar_interpretes(BaseDatosBiblioteca& bd,
                                                                     const std::optional<std::string>& genero,
                                                                     const std::optional<std::string>& texto);

// Nunca falla: lo que no se pueda leer queda en 0 o vacío.
EstadisticasBiblioteca consultar_estadisticas(BaseDatosBiblioteca& bd);

}  // namespace ridazer::biblioteca
