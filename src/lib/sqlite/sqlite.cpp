/*
 * Wraps the SQLite C API in owning types. `Conexion` holds the `sqlite3` handle. `Sentencia` holds
 * one prepared statement and, when dropped, either finalizes it or hands it back to the
 * connection's `SentenciasGuardadas` cache, where `preparar_guardada` finds it again by its exact
 * SQL text. `LectorFila` reads typed columns from the current row and clears `valida_` on any type
 * or range mismatch instead of failing. `Transaccion` runs BEGIN and then COMMIT, or ROLLBACK when
 * destroyed unfinished. A cached `Sentencia` keeps a raw pointer to its connection's cache, so it
 * has to be destroyed before that `Conexion`.
 */
#include "lib/sqlite/sqlite.h"

#include <sqlite3.h>

#include <limits>
#include <utility>
#include <vector>

namespace ridazer::lib::sqlite {

using comun::Fallo;

namespace {

// The connection's own message is the more specific one; `sqlite3_errstr` gives the generic text
// for the code when there is no handle.
std::string mensaje_de(sqlite3* db, int codigo) {
    if (db != nullptr) {
        const char* m = sqlite3_errmsg(db);
        if (m != nullptr) return m;
    }
    return sqlite3_errstr(codigo);
}

}  // namespace

// Las sentencias de `preparar_guardada` que nadie usa ahora, con su texto SQL.
// Con un tope: pasado, la que vuelve se finaliza.
struct SentenciasGuardadas {
    // With 32 free statements already cached, any further returned one is finalized instead of
    // kept.
    static constexpr std::size_t TOPE = 32;
    std::vector<std::pair<std::string, sqlite3_stmt*>> libres;

    // A linear search by exact text. The match is removed from the list so two `Sentencia` objects
    // never share one statement; with duplicate texts cached, the first match is taken.
    sqlite3_stmt* tomar(std::string_view sql) {
        for (auto it = libres.begin(); it != libres.end(); ++it)
            if (it->first == sql) {
                sqlite3_stmt* s = it->second;
                libres.erase(it);
                return s;
            }
        return nullptr;
    }
    void devolver(sqlite3_stmt* s) {
        // Reset and cleared bindings mean the next taker starts before the first row with every
        // parameter NULL.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (libres.size() >= TOPE) {
            sqlite3_finalize(s);
            return;
        }
        libres.emplace_back(sqlite3_sql(s), s);
    }
    // Only statements sitting in the cache are finalized here; those still held by a `Sentencia`
    // are not in the list.
    void finalizar_todas() {
        for (auto& [sql, s] : libres) sqlite3_finalize(s);
        libres.clear();
    }
};

// ---------------------------------------------------------------- Conexion

Conexion::Conexion() = default;
Conexion::Conexion(sqlite3* db) : db_(db) {}
Conexion::~Conexion() { cerrar(); }

// The source is left with a null handle and no cache, so its destructor closes nothing.
Conexion::Conexion(Conexion&& otra) noexcept
    : db_(std::exchange(otra.db_, nullptr)), guardadas_(std::move(otra.guardadas_)) {}

Conexion& Conexion::operator=(Conexion&& otra) noexcept {
    if (this != &otra) {
        // The current handle and its cached statements are released before the other connection's
        // are taken over.
        cerrar();
        db_ = std::exchange(otra.db_, nullptr);
        guardadas_ = std::move(otra.guardadas_);
    }
    return *this;
}

Resultado<Conexion> Conexion::abrir(const std::filesystem::path& ruta) {
    const std::string& texto = ruta.native();
    // The path goes to SQLite as a C string, and a NUL inside it would silently cut the name
    // short.
    if (texto.find('\0') != std::string::npos) {
        return Fallo("la ruta contiene un carácter NUL");
    }
    // Sin la cuenta global de memoria de SQLite: toma un cerrojo del proceso
    // en cada reserva y liberación, y nadie la lee. Sólo vale antes de que
    // SQLite se inicialice (la primera apertura); después no cambia nada.
    static const bool sin_cuenta = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)sin_cuenta;
    sqlite3* db = nullptr;
    // Creates the file if it is missing and accepts URI file names. NOMUTEX drops SQLite's
    // per-connection lock, so only one thread at a time may use a connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int codigo = sqlite3_open_v2(texto.c_str(), &db, flags, nullptr);
    if (codigo != SQLITE_OK) {
        std::string mensaje = mensaje_de(db, codigo);
        // `sqlite3_open_v2` can hand back a handle even on failure, so the message is read from it
        // before it is closed.
        sqlite3_close_v2(db);
        return Fallo(std::move(mensaje));
    }
    // Códigos de error extendidos: mensajes más precisos, sin otro efecto.
    sqlite3_extended_result_codes(db, 1);
    return Conexion(db);
}

// Cached statements go first. `sqlite3_close_v2` defers the real close while statements still held
// elsewhere remain unfinalized.
void Conexion::cerrar() {
    if (guardadas_) guardadas_->finalizar_todas();
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

ResultadoVacio Conexion::ejecutar(std::string_view sql) {
    if (db_ == nullptr) return Fallo("conexión cerrada");
    // A `string_view` need not end in NUL, which `sqlite3_exec` needs; exec then runs every
    // statement in the text in turn.
    std::string copia(sql);
    char* error = nullptr;
    const int codigo = sqlite3_exec(db_, copia.c_str(), nullptr, nullptr, &error);
    if (codigo != SQLITE_OK) {
        // The message from exec is allocated by SQLite and must be released with `sqlite3_free`,
        // which also accepts null.
        std::string mensaje = error != nullptr ? std::string(error) : mensaje_de(db_, codigo);
        sqlite3_free(error);
        return Fallo(std::move(mensaje));
    }
    return {};
}

Resultado<Sentencia> Conexion::preparar(std::string_view sql) {
    if (db_ == nullptr) return Fallo("conexión cerrada");
    // `sqlite3_prepare_v2` takes the length as an `int`.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Fallo("texto SQL demasiado largo");
    }
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled; the tail after it is ignored.
    const int codigo = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (codigo != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Fallo(mensaje_de(db_, codigo));
    }
    // Empty or comment-only text prepares successfully with a null statement.
    if (stmt == nullptr) return Fallo("el texto SQL no contiene ninguna sentencia");
    return Sentencia(stmt, db_);
}

Resultado<Sentencia> Conexion::preparar_guardada(std::string_view sql) {
    if (db_ == nullptr) return Fallo("conexión cerrada");
    if (!guardadas_) guardadas_ = std::make_unique<SentenciasGuardadas>();
    // A reused statement was reset and cleared when it was returned, so it needs nothing more
    // here.
    if (sqlite3_stmt* s = guardadas_->tomar(sql)) return Sentencia(s, db_, guardadas_.get());
    // For text such as "SELECT 1; SELECT 2", the prepared statement's own text covers only the
    // first part and differs from `sql`, so it is finalized when dropped instead of being cached.
    auto nueva = preparar(sql);
    // Sólo un texto que es entero una sentencia vuelve a encontrarse por él.
    if (nueva && std::string_view(sqlite3_sql(nueva->stmt_)) == sql) nueva->guardadas_ = guardadas_.get();
    return nueva;
}

// SQLite keeps one commit hook per connection, so this replaces any earlier one; a nonzero return
// from `veto` turns the COMMIT into a rollback.
void Conexion::al_confirmar(int (*veto)(void*), void* datos) {
    if (db_ != nullptr) sqlite3_commit_hook(db_, veto, datos);
}

std::int64_t Conexion::ultimo_id_insertado() const {
    return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0;
}

std::int64_t Conexion::filas_cambiadas() const {
    return db_ != nullptr ? sqlite3_changes64(db_) : 0;
}

std::string Conexion::mensaje_error() const {
    return db_ != nullptr ? std::string(sqlite3_errmsg(db_)) : std::string("conexión cerrada");
}

// ---------------------------------------------------------------- Sentencia

Sentencia::~Sentencia() { soltar(); }

// Either way `stmt_` ends null, so a second call, the destructor after a move, or a move-assign
// does nothing more.
void Sentencia::soltar() {
    if (stmt_ == nullptr) return;
    if (guardadas_ != nullptr) guardadas_->devolver(stmt_);
    else sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

Sentencia::Sentencia(Sentencia&& otra) noexcept
    : stmt_(std::exchange(otra.stmt_, nullptr)),
      db_(std::exchange(otra.db_, nullptr)),
      guardadas_(std::exchange(otra.guardadas_, nullptr)) {}

Sentencia& Sentencia::operator=(Sentencia&& otra) noexcept {
    if (this != &otra) {
        soltar();
        stmt_ = std::exchange(otra.stmt_, nullptr);
        db_ = std::exchange(otra.db_, nullptr);
        guardadas_ = std::exchange(otra.guardadas_, nullptr);
    }
    return *this;
}

int Sentencia::cantidad_parametros() const {
    return stmt_ != nullptr ? sqlite3_bind_parameter_count(stmt_) : 0;
}

// The text comes from the owning connection, which records the latest bind error.
ResultadoVacio Sentencia::comprobar_vinculo(int codigo) {
    if (codigo == SQLITE_OK) return {};
    return Fallo(mensaje_de(db_, codigo));
}

ResultadoVacio Sentencia::vincular(int indice, std::int64_t valor) {
    if (stmt_ == nullptr) return Fallo("sentencia vacía");
    return comprobar_vinculo(sqlite3_bind_int64(stmt_, indice, valor));
}

ResultadoVacio Sentencia::vincular(int indice, double valor) {
    if (stmt_ == nullptr) return Fallo("sentencia vacía");
    return comprobar_vinculo(sqlite3_bind_double(stmt_, indice, valor));
}

ResultadoVacio Sentencia::vincular(int indice, std::string_view texto) {
    if (stmt_ == nullptr) return Fallo("sentencia vacía");
    // `SQLITE_TRANSIENT` makes SQLite copy the bytes, so the view may die right after the call;
    // the 64-bit variant lifts the `int` size limit.
    return comprobar_vinculo(sqlite3_bind_text64(stmt_, indice, texto.data(), texto.size(), SQLITE_TRANSIENT,
                                                 SQLITE_UTF8));
}

ResultadoVacio Sentencia::vincular_blob(int indice, std::span<const std::uint8_t> bytes) {
    if (stmt_ == nullptr) return Fallo("sentencia vacía");
    return comprobar_vinculo(sqlite3_bind_blob64(stmt_, indice, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

ResultadoVacio Sentencia::vincular_nulo(int indice) {
    if (stmt_ == nullptr) return Fallo("sentencia vacía");
    return comprobar_vinculo(sqlite3_bind_null(stmt_, indice));
}

// An empty optional binds SQL NULL, the same as `vincular_nulo`.
ResultadoVacio Sentencia::vincular(int indice, const std::optional<std::string>& texto) {
    return texto ? vincular(indice, std::string_view(*texto)) : vincular_nulo(indice);
}

ResultadoVacio Sentencia::vincular(int indice, const std::optional<std::int64_t>& valor) {
    return valor ? vincular(indice, *valor) : vincular_nulo(indice);
}

ResultadoVacio Sentencia::vincular(int indice, const std::optional<double>& valor) {
    return valor ? vincular(indice, *valor) : vincular_nulo(indice);
}

// True means a row is ready to read and false means the statement finished. Any other code, such
// as a busy database, becomes a failure carrying the connection's message.
Resultado<bool> Sentencia::paso() {
    if (stmt_ == nullptr) return Fallo("sentencia vacía");
    const int codigo = sqlite3_step(stmt_);
    if (codigo == SQLITE_ROW) return true;
    if (codigo == SQLITE_DONE) return false;
    return Fallo(mensaje_de(db_, codigo));
}

// Steps through and discards rows until done, stopping at the first error.
ResultadoVacio Sentencia::ejecutar() {
    while (true) {
        auto r = paso();
        if (!r) return Fallo(r.error());
        if (!*r) return {};
    }
}

void Sentencia::reiniciar() {
    if (stmt_ != nullptr) sqlite3_reset(stmt_);
}

void Sentencia::limpiar_vinculos() {
    if (stmt_ != nullptr) sqlite3_clear_bindings(stmt_);
}

// `sqlite3_data_count` is 0 unless the last step produced a row, so `tipo` reports Nulo for every
// column outside a row.
int Sentencia::columnas() const { return stmt_ != nullptr ? sqlite3_data_count(stmt_) : 0; }

TipoColumna Sentencia::tipo(int columna) const {
    // An out-of-range index is answered here as Nulo and never reaches SQLite.
    if (stmt_ == nullptr || columna < 0 || columna >= columnas()) return TipoColumna::Nulo;
    switch (sqlite3_column_type(stmt_, columna)) {
        case SQLITE_INTEGER: return TipoColumna::Entero;
        case SQLITE_FLOAT: return TipoColumna::Real;
        case SQLITE_TEXT: return TipoColumna::Texto;
        case SQLITE_BLOB: return TipoColumna::Blob;
        default: return TipoColumna::Nulo;
    }
}

std::int64_t Sentencia::entero(int columna) const {
    return stmt_ != nullptr ? sqlite3_column_int64(stmt_, columna) : 0;
}

double Sentencia::real(int columna) const { return stmt_ != nullptr ? sqlite3_column_double(stmt_, columna) : 0.0; }

std::string Sentencia::texto(int columna) const {
    if (stmt_ == nullptr) return {};
    const auto* p = sqlite3_column_text(stmt_, columna);
    const int n = sqlite3_column_bytes(stmt_, columna);
    // NULL and empty text both come back as an empty string. The pointer is taken before the byte
    // count so that the count matches the text form.
    if (p == nullptr || n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::vector<std::uint8_t> Sentencia::blob(int columna) const {
    if (stmt_ == nullptr) return {};
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, columna));
    const int n = sqlite3_column_bytes(stmt_, columna);
    if (p == nullptr || n <= 0) return {};
    // Copied because the column pointer stops being valid at the next step or reset.
    return std::vector<std::uint8_t>(p, p + n);
}

// ---------------------------------------------------------------- LectorFila

std::string LectorFila::texto(int c) {
    // Strict: NULL, numbers and blobs all invalidate the row, with no conversion.
    if (s_.tipo(c) != TipoColumna::Texto) {
        valida_ = false;
        return {};
    }
    return s_.texto(c);
}

std::optional<std::string> LectorFila::texto_opcional(int c) {
    // In the optional variants only NULL yields `nullopt`; any other mismatch still clears
    // `valida_`.
    if (s_.tipo(c) == TipoColumna::Nulo) return std::nullopt;
    return texto(c);
}

std::int64_t LectorFila::entero(int c) {
    if (s_.tipo(c) != TipoColumna::Entero) {
        valida_ = false;
        return 0;
    }
    return s_.entero(c);
}

std::optional<std::int64_t> LectorFila::entero_opcional(int c) {
    if (s_.tipo(c) == TipoColumna::Nulo) return std::nullopt;
    return entero(c);
}

// An out-of-range value such as 3000000000, above 2147483647, invalidates the row and yields 0.
std::int32_t LectorFila::entero32(int c) {
    const std::int64_t v = entero(c);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        valida_ = false;
        return 0;
    }
    return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> LectorFila::entero32_opcional(int c) {
    if (s_.tipo(c) == TipoColumna::Nulo) return std::nullopt;
    return entero32(c);
}

// A negative value such as -1 would otherwise wrap to 2^64−1 in the cast, so it invalidates the
// row instead.
std::uint64_t LectorFila::natural(int c) {
    const std::int64_t v = entero(c);
    if (v < 0) {
        valida_ = false;
        return 0;
    }
    return static_cast<std::uint64_t>(v);
}

// Integers are accepted and widened, so 3 reads as 3.0; text, blob and NULL invalidate the row.
double LectorFila::real(int c) {
    const TipoColumna t = s_.tipo(c);
    if (t == TipoColumna::Real) return s_.real(c);
    if (t == TipoColumna::Entero) return static_cast<double>(s_.entero(c));
    valida_ = false;
    return 0.0;
}

std::optional<double> LectorFila::real_opcional(int c) {
    if (s_.tipo(c) == TipoColumna::Nulo) return std::nullopt;
    return real(c);
}

// ---------------------------------------------------------------- Transaccion

Resultado<Transaccion> Transaccion::iniciar(Conexion& conexion) {
    // The connection pointer is kept only after BEGIN succeeds, so a failed start leaves nothing
    // to roll back.
    auto r = conexion.ejecutar("BEGIN");
    if (!r) return Fallo(r.error());
    return Transaccion(&conexion);
}

// A transaction not confirmed, or whose COMMIT failed, is rolled back here.
Transaccion::~Transaccion() { deshacer(); }

// The moved-from object ends with a null connection, so its destructor does nothing.
Transaccion::Transaccion(Transaccion&& otra) noexcept : conexion_(std::exchange(otra.conexion_, nullptr)) {}

ResultadoVacio Transaccion::confirmar() {
    if (conexion_ == nullptr) return Fallo("transacción ya terminada");
    auto r = conexion_->ejecutar("COMMIT");
    if (!r) return r;  // sigue abierta: el destructor la deshace
    // Cleared so the destructor does not roll back a committed transaction.
    conexion_ = nullptr;
    return {};
}

// A ROLLBACK error is dropped, since there is nowhere to report it from a destructor.
void Transaccion::deshacer() {
    if (conexion_ != nullptr) {
        (void)conexion_->ejecutar("ROLLBACK");
        conexion_ = nullptr;
    }
}

}  // namespace ridazer::lib::sqlite
