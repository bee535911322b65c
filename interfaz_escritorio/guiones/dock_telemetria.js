// Dock de telemetría: los medidores de imagen estéreo (fase, ASW, IACC) que el
// bucle del visualizador escribe como mucho cada 32 ms, el chip del modo
// exclusivo y el puerto en el que el programa atiende de verdad. Los textos del
// estado de la salida los escribe el sondeo de telemetría.

// Puerto en el que el servidor quedó enlazado: el que el programa inyectó en la
// página; si no, el de la dirección desde la que se sirvió.
function puertoEnlazadoBackend() {
    if (typeof window.PUERTO_RIDAZER_NATIVO === 'number' && window.PUERTO_RIDAZER_NATIVO > 0) return window.PUERTO_RIDAZER_NATIVO;
    try {
        if (window.location.protocol === 'http:' && window.location.port !== '') return Number(window.location.port);
    } catch (e) { /* sin dirección */ }
    return PUERTO_RIDAZER;
}

function escribirPuertoBackend() {
    const puerto = puertoEnlazadoBackend();
    escribirTexto('txt-status-backend', 'RIDAZER ' + puerto + ': SINCRONIZADA');
    const titulo = 'Motor local Ridazer • puerto ' + puerto;
    for (const id of ['chip-status-backend', 'chip-puerto-backend']) {
        const chip = elementoPorId(id);
        if (chip) chip.title = titulo;
    }
}

// --- Modo exclusivo ---
// Hasta la primera lectura de la telemetría vale el de arranque del motor (y del chip): activo.
var modoExclusivoPagina = true;
var _ultimoCambioExclusivoMs = 0;
var PLAZO_ORDEN_EXCLUSIVO_MS = 2000;

// El estado vigente: el que pidió la página hace un momento, si no el de la telemetría.
function modoExclusivoVigente() {
    const reciente = Date.now() - _ultimoCambioExclusivoMs < PLAZO_ORDEN_EXCLUSIVO_MS;
    if (!reciente && typeof datosAudioReal === 'object' && datosAudioReal && typeof datosAudioReal.modo_exclusivo === 'boolean') {
        return datosAudioReal.modo_exclusivo;
    }
    return !!modoExclusivoPagina;
}

function conmutarModoExclusivoRapido() {
    const activo = !modoExclusivoVigente();
    modoExclusivoPagina = activo;
    _ultimoCambioExclusivoMs = Date.now();
    const mensaje = { accion: 'conmutar_modo_exclusivo', activo: activo };
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') window.ipc.postMessage(JSON.stringify(mensaje));
    } catch (e) { /* sin IPC */ }
    fetch(API_BASE + '/api/comando', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(mensaje)
    }).catch(() => console.log('Modo exclusivo no entregado'));
    llamarSiExiste('registrarFlujo', 'flujo_directo', 'conmutar_wasapi_exclusivo_header', activo ? 'exclusivo' : 'compartido');
    llamarSiExiste('mostrarNotificacionToast', activo ? '⚡ WASAPI Exclusive (Bit-Perfect) solicitado' : '🔀 Modo Compartido solicitado');
}

// --- Medidores (los llama el bucle del visualizador) ---
var _medidoresDock = { fase: '', marca: '', color: '', asw: '', ancho: '', iacc: '' };
var COLORES_FASE = { buena: 'var(--verde-fosforo)', media: 'var(--ambar-led)', mala: 'var(--vino-tinto-neon)' };

function posicionMarcaFase(c) {
    return Math.min(94, Math.max(2, 2 + (c + 1) / 2 * 92));
}

function colorFase(c) {
    if (c >= 0.35) return COLORES_FASE.buena;
    if (c >= 0) return COLORES_FASE.media;
    return COLORES_FASE.mala;
}

function textoConSigno(c) {
    return (c >= 0 ? '+' : '') + c.toFixed(2);
}

// Escribe solo lo que cambió: se llama ~30 veces por segundo.
function actualizarMedidoresDock(correlacion, asw, iacc, silencioso) {
    let c = 1, ancho = 0, i = 1;
    if (!silencioso) {
        c = Math.min(1, Math.max(-1, Number(correlacion)));
        if (!isFinite(c)) c = 1;
        ancho = Math.min(100, Math.max(0, Number(asw)));
        if (!isFinite(ancho)) ancho = 0;
        i = Number(iacc);
        if (!isFinite(i)) i = 1;
    }
    const nuevos = {
        fase: textoConSigno(c),
        marca: posicionMarcaFase(c).toFixed(1) + '%',
        color: colorFase(c),
        asw: ancho.toFixed(1) + '%',
        ancho: ancho.toFixed(1) + '%',
        iacc: 'IACC: ' + i.toFixed(3)
    };
    const previos = _medidoresDock;
    if (nuevos.fase !== previos.fase) escribirTexto('lbl-fase-val', nuevos.fase);
    if (nuevos.marca !== previos.marca || nuevos.color !== previos.color) {
        const marca = elementoPorId('phase-bar');
        if (marca) {
            marca.style.left = nuevos.marca;
            marca.style.background = nuevos.color;
            marca.style.boxShadow = '0 0 8px ' + nuevos.color;
        }
        const lbl = elementoPorId('lbl-fase-val');
        if (lbl) lbl.style.color = nuevos.color;
    }
    if (nuevos.asw !== previos.asw) escribirTexto('lbl-dock-asw', nuevos.asw);
    if (nuevos.ancho !== previos.ancho) {
        const barra = elementoPorId('dock-asw-bar');
        if (barra) barra.style.width = nuevos.ancho;
    }
    if (nuevos.iacc !== previos.iacc) escribirTexto('lbl-dock-iacc', nuevos.iacc);
    _medidoresDock = nuevos;
}

window.conmutarModoExclusivoRapido = conmutarModoExclusivoRapido;
window.actualizarMedidoresDock = actualizarMedidoresDock;

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', escribirPuertoBackend);
else escribirPuertoBackend();
