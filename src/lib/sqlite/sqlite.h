#pragma once
// Envoltorio fino de la API C de SQLite: conexión, sentencia preparada,
// vínculos, lectura de columnas, transacciones. Cada asa se libera sola (RAII).
// Los errores traen el mensaje de SQLite tal cual; quien llama antepone su
// prefijo en español ("Error creando tablas SQLite: <mensaje>").
//
// Una conexión no se comparte entre hilos a la vez: quien la posee la guarda
// tras su propio cerrojo. Una sentencia no debe sobrevivir a su conexión.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ridazer::lib::sqlite {

using comun::Resultado;
using comun::ResultadoVacio;

enum class TipoColumna { Entero, Real, Texto, Blob, Nulo };

class Sentencia;
struct SentenciasGuardadas;

class Conexion {
public:
    Conexion();
    ~Conexion();
    Conexion(Conexion&& otra) noexcept;
    Conexion& operator=(Conexion&& otra) noexcept;
    Conexion(const Conexion&) = delete;
    Conexion& operator=(const Conexion&) = delete;

    // Abre (o crea) el archivo en lectura-escritura, con nombres URI y sin el
    // mutex interno de SQLite. El error es el mensaje de SQLite (o un texto
    // propio si la ruta no se puede entregar a SQLite).
    static Resultado<Conexion> abrir(const std::filesystem::path& ruta);

    bool abierta() const { return db_ != nullptr; }
    void cerrar();

    // Ejecuta un texto con una o varias sentencias sin parámetros; las filas
    // que devuelvan se descartan.
    ResultadoVacio ejecutar(std::string_view sql);
    Resultado<Sentencia> preparar(std::string_view sql);
    // Como `preparar`, para una consulta fija que se repite mucho (una por
    // petición): la sentencia se compila una vez y, al destruirse, vuelve a la
    // conexión reiniciada y sin vínculos, lista para la próxima vez.
    Resultado<Sentencia> preparar_guardada(std::string_view sql);

    // Llama a `veto(datos)` antes de confirmar cada transacción; si devuelve
    // distinto de 0, la confirmación falla y la transacción se deshace (así
    // las pruebas provocan un COMMIT fallido). nullptr lo quita.
    void al_confirmar(int (*veto)(void*), void* datos);

    std::int64_t ultimo_id_insertado() const;
    std::int64_t filas_cambiadas() const;
    std::string mensaje_error() const;

private:
    explicit Conexion(sqlite3* db);
    sqlite3* db_ = nullptr;
    // En el montón: las sentencias prestadas la siguen viendo si la conexión se mueve.
    std::unique_ptr<SentenciasGuardadas> guardadas_;
};

class Sentencia {
public:
    Sentencia() = default;
    ~Sentencia();
    Sentencia(Sentencia&& otra) noexcept;
    Sentencia& operator=(Sentencia&& otra) noexcept;
    Sentencia(const Sentencia&) = delete;
    Sentencia& operator=(const Sentencia&) = delete;

    int cantidad_parametros() const;

    // Vínculos con índice desde 1, como en SQL ("?1").
    ResultadoVacio vincular(int indice, std::int64_t valor);
    ResultadoVacio vincular(int indice, int valor) { return vincular(indice, static_cast<std::int64_t>(valor)); }
    ResultadoVacio vincular(int indice, double valor);
    ResultadoVacio vincular(int indice, std::string_view texto);
    ResultadoVacio vincular(int indice, const char* texto) { return vincular(indice, std::string_view(texto)); }
    ResultadoVacio vincular(int indice, const std::string& texto) { return vincular(indice, std::string_view(texto)); }
    ResultadoVacio vincular_blob(int indice, std::span<const std::uint8_t> bytes);
    ResultadoVacio vincular_nulo(int indice);
    // Un opcional ausente se vincula como NULL.
    ResultadoVacio vincular(int indice, const std::optional<std::string>& texto);
    ResultadoVacio vincular(int indice, const std::optional<std::int64_t>& valor);
    ResultadoVacio vincular(int indice, const std::optional<double>& valor);

    // Un paso: true si hay fila, false al terminar.
    Resultado<bool> paso();
    // Avanza hasta el final, descartando filas.
    ResultadoVacio ejecutar();
    void reiniciar();
    void limpiar_vinculos();

    // Lectura de la fila actual (columnas desde 0).
    int columnas() const;
    TipoColumna tipo(int columna) const;
    std::int64_t entero(int columna) const;
    double real(int columna) const;
    std::string texto(int columna) const;
    std::vector<std::uint8_t> blob(int columna) const;

private:
    friend class Conexion;
    Sentencia(sqlite3_stmt* stmt, sqlite3* db, SentenciasGuardadas* guardadas = nullptr)
        : stmt_(stmt), db_(db), guardadas_(guardadas) {}
    ResultadoVacio comprobar_vinculo(int codigo);
    void soltar();
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    SentenciasGuardadas* guardadas_ = nullptr;  // a dónde vuelve (nullptr: se finaliza)
};

// Lectura estricta de una fila: cada lectura que no encaja (NULL donde se
// exige valor, tipo distinto, entero fuera de rango) marca la fila como
// ilegible y devuelve un valor vacío. Se consulta `valida()` al final.
// Reglas: texto sólo de TEXT; entero sólo de INTEGER; real de REAL o INTEGER.
class LectorFila {
public:
    explicit LectorFila(const Sentencia& s) : s_(s) {}

    std::string texto(int c);
    std::optional<std::string> texto_opcional(int c);
    std::int64_t entero(int c);
    std::optional<std::int64_t> entero_opcional(int c);
    std::int32_t entero32(int c);
    std::optional<std::int32_t> entero32_opcional(int c);
    std::uint64_t natural(int c);
    double real(int c);
    std::optional<double> real_opcional(int c);

    bool valida() const { return valida_; }

private:
    const Sentencia& s_;
    bool valida_ = true;
};

// Transacción con retroceso automático: si no se confirma, el destructor la
// deshace, de modo que un fallo a mitad deja los datos como estaban.
class Transaccion {
public:
    static Resultado<Transaccion> iniciar(Conexion& conexion);
    ~Transaccion();
    Transaccion(Transaccion&& otra) noexcept;
    Transaccion& operator=(Transaccion&&) = delete;
    Transaccion(const Transaccion&) = delete;
    Transaccion& operator=(const Transaccion&) = delete;

    ResultadoVacio confirmar();
    void deshacer();

private:
    explicit Transaccion(Conexion* c) : conexion_(c) {}
    Conexion* conexion_ = nullptr;
};

}  // namespace ridazer::lib::sqlite
