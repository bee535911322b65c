// Versiones mínimas de funciones de vistas que el marco llama (selector de
// archivos, barra de tiempo, acordes). Cada una se define solo si su vista no la
// trajo ya; cuando una vista define la suya (antes o después de este guion),
// la suya es la que vale.

function definirSiFalta(nombre, f) {
    if (typeof window[nombre] !== 'function') window[nombre] = f;
}

// --- Selector de archivos ---
definirSiFalta('abrirSelectorArchivos', function abrirSelectorArchivos() { llamarSiExiste('abrirModalConfiguracion'); });

// Buscar en la barra de tiempo: salta a la fracción pulsada de la duración.
function buscarEnBarra(ev, barra) {
    if (!barra || !(duracionTotalSeg > 0)) return;
    const r = barra.getBoundingClientRect();
    const f = Math.min(1, Math.max(0, (ev.clientX - r.left) / (r.width || 1)));
    tiempoActualSeg = f * duracionTotalSeg;
    enviarComando('seek', { segundos: tiempoActualSeg });
    llamarSiExiste('actualizarBarraScrubber');
}
definirSiFalta('buscarPosicion', function buscarPosicion(ev) {
    buscarEnBarra(ev, ev && ev.currentTarget && ev.currentTarget.getBoundingClientRect ? ev.currentTarget
        : document.querySelector('.progress-bar-wrapper'));
});
definirSiFalta('saltarTiempoMini', function saltarTiempoMini(ev) {
    buscarEnBarra(ev, ev && ev.currentTarget && ev.currentTarget.getBoundingClientRect ? ev.currentTarget
        : document.querySelector('.mini-progress-bar-track'));
});
