// Arranque de la página: va el último, cuando todas las áreas ya se declararon.

try {
    llamarSiExiste('aplicarInsigniaOficial');
} catch (e) {
    console.warn('[Insignia] No se pudo aplicar la insignia:', e);
}

restaurarSidebarGuardada();
conmutarEstiloTonal(estiloTonalGuardado());

// Fuentes web (Inter, JetBrains Mono): las sirve el propio reproductor desde las
// tipografías instaladas; sin ellas quedan las del sistema, sin avisos.
var DIRECCION_FUENTES_WEB = '/fuentes/tipografias.css';
(function cargarFuentesWeb() {
    try {
        const enlace = document.createElement('link');
        enlace.rel = 'stylesheet';
        enlace.href = DIRECCION_FUENTES_WEB;
        enlace.onerror = () => enlace.remove();
        document.head.appendChild(enlace);
    } catch (e) { /* fuentes del sistema */ }
})();

// --- Teclado ---
function cerrarDialogosConEscape() {
    llamarSiExiste('cerrarModalConfiguracion');
    llamarSiExiste('cerrarModalAyuda');
    llamarSiExiste('cerrarModalAcercaDe');
}

window.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    // El cajón del afinador y del cancionero marca su estado en panelMusicoAbierto.
    if (typeof panelMusicoAbierto !== 'undefined' && panelMusicoAbierto) {
        llamarSiExiste('cerrarPanelesMusico');
        return;
    }
    cerrarDialogosConEscape();
});

function esCampoEditable(el) {
    if (!el) return false;
    const tag = (el.tagName || '').toUpperCase();
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable === true;
}

function esTeclaInmersiva(ev) {
    const guardada = almacenamientoSeguro.getItem('tecla_inmersiva_ridazer', null);
    if (guardada) return guardada === ev.code || guardada === ev.key;
    return ev.code === 'KeyC' || ev.key === 'c' || ev.key === 'C';
}

window.addEventListener('keydown', (ev) => {
    if (esCampoEditable(ev.target)) {
        if (ev.key === 'Escape' && ev.target.blur) ev.target.blur();
        return;
    }
    switch (ev.code) {
        case 'Space': ev.preventDefault(); conmutarPlay(); return;
        case 'KeyX': ev.preventDefault(); detenerPlayback(); return;
        case 'KeyB': ev.preventDefault(); avanzarPistaSiguiente(); return;
        case 'KeyZ': ev.preventDefault(); retrocederPistaAnterior(); return;
        case 'KeyM': llamarSiExiste('activarModoFlotante'); return;
        case 'KeyL': conmutarVista('lyrics'); return;
        case 'KeyD': conmutarVista('lounge_dj'); return;
        case 'KeyP': conmutarVista('megafonia'); return;
        default: break;
    }
    if (esTeclaInmersiva(ev)) {
        ev.preventDefault();
        llamarSiExiste('conmutarModoInmersivoAlVuelo');
        return;
    }
    if (ev.key === 'Escape') {
        const caja = document.getElementById('waveform-canvas-box');
        if (esPantallaCompletaLetras) llamarSiExiste('salirPantallaCompletaLetras');
        else if (caja && caja.classList.contains('fullscreen')) llamarSiExiste('conmutarPantallaCompletaVisual');
        else llamarSiExiste('restaurarEstudioCompleto');
    }
});

// --- Onda táctil al pulsar ---
var SELECTOR_ONDA_TACTIL = 'button, .album-card, .artist-card, .tag-chip, .lib-mode-btn, .fader-central-slot, ' +
    '.fader-eq-slot, .btn-icon-rail, .nav-tab-item, .transport-btn, .btn-card-play-overlay, .btn-cfg-action, ' +
    '#tbody-pistas tr';

document.addEventListener('pointerdown', (ev) => {
    const t = ev.target;
    if (!t || !t.closest || !t.closest(SELECTOR_ONDA_TACTIL)) return;
    const onda = document.createElement('div');
    onda.className = 'tactile-glow-ripple';
    onda.style.left = ev.clientX + 'px';
    onda.style.top = ev.clientY + 'px';
    onda.addEventListener('animationend', () => onda.remove());
    document.body.appendChild(onda);
});

// --- Inicio de la aplicación (una sola vez) ---
var appInicializada = false;

function inicializarAplicacion() {
    if (appInicializada) return;
    appInicializada = true;
    const pasos = [
        ['cargarListasDesdeAlmacenamiento', true],
        ['cargarEstilosTimelineGuardados', true],
        ['inicializarFadersCentrales24', true],
        ['inicializarFadersEq', true],
        ['resizeCanvas', true],
        ['cargarBiblioteca', true],
        ['inicializarAgendaMegafonia', true],
        ['actualizarUiInterruptorSala', false],
        ['refrescarBadgesDecibeles', false],
        ['actualizarBotonesCriterioOrden', false]
    ];
    for (const [nombre, conAviso] of pasos) {
        try {
            llamarSiExiste(nombre);
        } catch (e) {
            if (conAviso) console.error('[Arranque] Fallo en ' + nombre + ':', e);
        }
    }
}
window.inicializarAplicacion = inicializarAplicacion;

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', inicializarAplicacion);
else inicializarAplicacion();
window.addEventListener('load', () => {
    inicializarAplicacion();
    setTimeout(() => llamarSiExiste('resizeCanvas'), 60);
});
