/* __INYECCION_BIBLIOTECA_NATIVA__ */
// Guion principal de la página. El back end sustituye el comentario de arriba por
// las asignaciones de window.PUERTO_RIDAZER_NATIVO y window.BIBLIOTECA_INICIAL antes
// de servir el documento; sin ellas (página abierta como archivo) valen los defectos.
//
// Aquí vive el estado compartido por todas las áreas de la página: cada vista lo
// lee y lo escribe, nadie lo vuelve a declarar.

// La dirección de un servicio de fuera que inyecta el programa (sus
// RIDAZER_URL_*) o, sin ella, la real.
function direccionInyectada(valor, real) { return typeof valor === 'string' && valor ? valor : real; }

var PUERTO_RIDAZER = (typeof window.PUERTO_RIDAZER_NATIVO === 'number' && window.PUERTO_RIDAZER_NATIVO > 0)
    ? window.PUERTO_RIDAZER_NATIVO : 8443;

// Base de toda ruta de la API local. Servida por el propio programa (http con puerto)
// las rutas son relativas al mismo origen; la copia en memoria, un archivo o una
// página sin puerto hablan con el servidor del bucle local.
var API_BASE = (function calcularApiBase() {
    try {
        const loc = window.location;
        if (loc.protocol === 'http:' && loc.port !== '') return '';
        if (loc.protocol === 'file:' || loc.port === '' ||
            loc.hostname === 'localhost' || loc.hostname === '127.0.0.1') {
            return 'http://127.0.0.1:' + PUERTO_RIDAZER;
        }
    } catch (e) { /* sin dirección propia: mismo origen */ }
    return '';
})();

// Envoltorio del almacenamiento local: un fallo solo pierde la preferencia.
var almacenamientoSeguro = {
    getItem(clave, porDefecto = null) {
        try {
            const v = window.localStorage.getItem(clave);
            return v === null ? porDefecto : v;
        } catch (e) {
            return porDefecto;
        }
    },
    setItem(clave, valor) {
        try { window.localStorage.setItem(clave, String(valor)); } catch (e) { /* sin almacenamiento */ }
    }
};

// --- Estado compartido de la página ---
var rutaBibliotecaActual = '~/Música';
var modoBibliotecaActual = 'albums';
var modoInmersivoActual = 0;
var gananciasEq = new Array(24).fill(0);
var albumSeleccionadoActual = null;
var albumEnReproduccionActual = null;
var filtroGeneroActual = 'Todos';
var reproduciendo = false;
var bibliotecaAlbumes = [];
var bibliotecaInterpretes = [];
var bibliotecaPistas = [];
var pistaActivaIdx = 0;
var pistaActivaGlobal = null;
var tiempoActualSeg = 0;
var duracionTotalSeg = 240;
var vistaActual = 'biblioteca';
var transicionandoTrack = false;

// Estado de la vista de letras (lo usa esa vista; se declara aquí con el resto).
var guionKaraokeActual = [];
var versoActivoIdx = -1;
var modoIdiomaLetra = 'bilingue';
var tamanoLetraActual = 2.15;
var esPantallaCompletaLetras = false;
var modoMostrarAcordes = true;
var acordesPistaActual = [];
var bpmPistaActual = null;
var tonalidadPistaActual = null;
var usarNotacionLatinaAcordes = false;
var semitonosTransposicionAcordes = 0;
var NOTAS_ANGLO_LIST = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
var NOTAS_LATIN_LIST = ['Do', 'Do#', 'Re', 'Re#', 'Mi', 'Fa', 'Fa#', 'Sol', 'Sol#', 'La', 'La#', 'Si'];

// Bandas del ecualizador maestro (serie ISO de tercios de octava, 20 Hz a 4 kHz).
var FRECUENCIAS_24 = ['20Hz', '25Hz', '31Hz', '40Hz', '50Hz', '63Hz', '80Hz', '100Hz', '125Hz',
    '160Hz', '200Hz', '250Hz', '315Hz', '400Hz', '500Hz', '630Hz', '800Hz', '1kHz', '1.2k',
    '1.6k', '2kHz', '2.5k', '3.1k', '4kHz'];

// Insignia del producto (64 × 64, PNG): un disco granate con un anillo dorado.
var ICONO_RIDAZER_BASE64 = (function dibujarInsignia() {
    try {
        const c = document.createElement('canvas');
        c.width = 64; c.height = 64;
        const g = c.getContext('2d');
        if (!g) return '';
        const fondo = g.createRadialGradient(32, 28, 4, 32, 32, 31);
        fondo.addColorStop(0, '#B3002D');
        fondo.addColorStop(1, '#2A000B');
        g.fillStyle = fondo;
        g.beginPath(); g.arc(32, 32, 30, 0, Math.PI * 2); g.fill();
        g.strokeStyle = '#D4AF37'; g.lineWidth = 2.5;
        g.beginPath(); g.arc(32, 32, 28, 0, Math.PI * 2); g.stroke();
        g.strokeStyle = 'rgba(212, 175, 55, 0.45)'; g.lineWidth = 1;
        for (let r = 10; r < 26; r += 4) { g.beginPath(); g.arc(32, 32, r, 0, Math.PI * 2); g.stroke(); }
        g.fillStyle = '#F5E1AD';
        g.beginPath(); g.arc(32, 32, 4, 0, Math.PI * 2); g.fill();
        return c.toDataURL('image/png');
    } catch (e) {
        return '';
    }
})();
window.ICONO_RIDAZER_BASE64 = ICONO_RIDAZER_BASE64 || '';

// Pequeñas ayudas de todo el marco.
function elementoPorId(id) { return document.getElementById(id); }

// Un texto igual al que ya está (un solo nodo de texto) no se reescribe: cambiar
// el nodo obliga a recalcular estilos, la disposición y a repintar.
function escribirTexto(id, texto) {
    const el = document.getElementById(id);
    if (!el) return el;
    const s = texto == null ? '' : String(texto);
    const hijos = el.childNodes;
    const igual = hijos.length === 1 ? hijos[0].nodeType === 3 && hijos[0].data === s : (hijos.length === 0 && s === '');
    if (!igual) el.textContent = s;
    return el;
}

function existeFuncion(nombre) {
    return typeof window[nombre] === 'function';
}

// Llama a una función de otra área de la página solo cuando existe.
function llamarSiExiste(nombre, ...args) {
    const f = window[nombre];
    if (typeof f === 'function') return f(...args);
    return undefined;
}
