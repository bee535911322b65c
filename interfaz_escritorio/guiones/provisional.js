// Versiones mínimas de funciones de vistas que el marco llama (biblioteca, cola,
// diálogos, volumen, visualizador). Cada una se define solo si su vista no la
// trajo ya; cuando una vista define la suya (antes o después de este guion),
// la suya es la que vale.

function definirSiFalta(nombre, f) {
    if (typeof window[nombre] !== 'function') window[nombre] = f;
}

function crearElemento(etiqueta, clase, texto) {
    const el = document.createElement(etiqueta);
    if (clase) el.className = clase;
    if (texto !== undefined && texto !== null) el.textContent = String(texto);
    return el;
}

// --- Avisos breves ---
var _temporizadorToast = null;
definirSiFalta('mostrarNotificacionToast', function mostrarNotificacionToast(texto) {
    let toast = document.getElementById('ridazer-toast');
    if (!toast) {
        toast = crearElemento('div', 'ridazer-toast');
        toast.id = 'ridazer-toast';
        document.body.appendChild(toast);
    }
    toast.textContent = texto == null ? '' : String(texto);
    toast.classList.add('visible');
    if (_temporizadorToast) clearTimeout(_temporizadorToast);
    _temporizadorToast = setTimeout(() => toast.classList.remove('visible'), 2600);
});

// --- Favoritos ---
definirSiFalta('actualizarIconoLikeDock', function actualizarIconoLikeDock() {
    const btn = document.getElementById('btn-like-pista-actual');
    if (btn) btn.classList.toggle('activo', !!(pistaActivaGlobal && pistaActivaGlobal.favorito));
});

definirSiFalta('conmutarLikePistaActual', function conmutarLikePistaActual() {
    if (!pistaActivaGlobal) return;
    const id = idDePista(pistaActivaGlobal);
    if (typeof id !== 'number') return;
    pistaActivaGlobal.favorito = !pistaActivaGlobal.favorito;
    enviarComando('like_pista', { id: id });
    llamarSiExiste('actualizarIconoLikeDock');
});

// --- Cola de reproducción ---
if (typeof colaReproduccion === 'undefined') window.colaReproduccion = [];
if (typeof colaIdxActual === 'undefined') window.colaIdxActual = -1;
if (typeof modoReproduccionCola === 'undefined') window.modoReproduccionCola = false;

definirSiFalta('reproducirPistaDeLista', function reproducirPistaDeLista(i) {
    const entrada = colaReproduccion[i];
    if (!entrada) return;
    detenerRadioSiSuena();
    colaIdxActual = i;
    modoReproduccionCola = true;
    const idx = indicePistaEnLista(bibliotecaPistas, entrada, true);
    seleccionarPista(idx >= 0 ? idx : 0, entrada);
});

// --- Diálogos ---
function mostrarDialogo(id, visible) {
    const el = document.getElementById(id);
    if (!el) return;
    el.classList.toggle('activo', visible);
    el.style.display = visible ? 'flex' : 'none';
}

definirSiFalta('abrirModalConfiguracion', function abrirModalConfiguracion() {
    const campo = document.getElementById('cfg-input-ruta');
    if (campo) campo.value = rutaBibliotecaActual;
    escribirTexto('cfg-num-albumes', bibliotecaAlbumes.length);
    escribirTexto('cfg-num-pistas', bibliotecaPistas.length);
    mostrarDialogo('modal-configuracion', true);
});
definirSiFalta('cerrarModalConfiguracion', function cerrarModalConfiguracion() { mostrarDialogo('modal-configuracion', false); });
definirSiFalta('abrirModalAyuda', function abrirModalAyuda() { mostrarDialogo('modal-ayuda', true); });
definirSiFalta('cerrarModalAyuda', function cerrarModalAyuda() { mostrarDialogo('modal-ayuda', false); });
definirSiFalta('abrirModalAcercaDe', function abrirModalAcercaDe() { mostrarDialogo('modal-acerca-de', true); });
definirSiFalta('cerrarModalAcercaDe', function cerrarModalAcercaDe() { mostrarDialogo('modal-acerca-de', false); });
definirSiFalta('abrirModalCdAudio', function abrirModalCdAudio() { mostrarDialogo('modal-cd-audio', true); });
definirSiFalta('cerrarModalCdAudio', function cerrarModalCdAudio() { mostrarDialogo('modal-cd-audio', false); });
definirSiFalta('abrirSelectorArchivos', function abrirSelectorArchivos() { llamarSiExiste('abrirModalConfiguracion'); });
definirSiFalta('cambiarPestanaConfig', function cambiarPestanaConfig() { });

// Un clic en el velo fuera de la caja cierra el diálogo.
document.addEventListener('click', (ev) => {
    const t = ev.target;
    if (t && t.classList && t.classList.contains('modal-overlay')) mostrarDialogo(t.id, false);
});

// --- Volumen maestro ---
definirSiFalta('ajustarVolumenUi', function ajustarVolumenUi(valorTexto) {
    const v = Math.min(1, Math.max(0, parseFloat(valorTexto)));
    const radio = (typeof audioRadioElement !== 'undefined') ? audioRadioElement : null;
    if (radio && isFinite(v)) { try { radio.volume = v; } catch (e) { /* sin radio */ } }
    let ganancia, texto, color;
    if (!isFinite(v) || v >= 0.98) {
        ganancia = 1.0; texto = '0 dB (BIT-PERF)'; color = 'var(--verde-fosforo)';
    } else if (v <= 0.01) {
        ganancia = 0.0; texto = '-∞ dB'; color = 'var(--text-muted)';
    } else {
        ganancia = Math.pow(v, 2.4);
        texto = (20 * Math.log10(ganancia)).toFixed(1) + ' dB';
        color = 'var(--ambar-led)';
    }
    const lbl = escribirTexto('lbl-volumen-master', texto);
    if (lbl) lbl.style.color = color;
    const mensaje = { accion: 'ajustar_volumen', volumen: ganancia };
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') window.ipc.postMessage(JSON.stringify(mensaje));
    } catch (e) { /* sin IPC */ }
    fetch(API_BASE + '/api/comando', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ ajustar_volumen: true, volumen: ganancia })
    }).catch(() => { });
});

// --- Visualizador ---
definirSiFalta('resizeCanvas', function resizeCanvas() {
    const canvas = document.getElementById('canvas-waveform');
    if (!canvas) return;
    const caja = document.getElementById('waveform-canvas-box') || canvas.parentElement;
    let w = caja ? caja.clientWidth : 0;
    let h = caja ? caja.clientHeight : 0;
    if (!w || !h) { w = Math.round(window.innerWidth * 0.95); h = 500; }
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
});
window.addEventListener('resize', () => llamarSiExiste('resizeCanvas'));

definirSiFalta('conmutarPantallaCompletaVisual', function conmutarPantallaCompletaVisual() {
    const caja = document.getElementById('waveform-canvas-box');
    if (caja) caja.classList.toggle('fullscreen');
    setTimeout(() => llamarSiExiste('resizeCanvas'), 60);
});

var MODOS_TRANSDUCTOR = ['PARLANTES', 'CROSSFEED', 'AURICULARES 3D', 'LINKWITZ', 'SALA 3D'];
var _modoTransductor = 0;
definirSiFalta('conmutarModoCrossfeedUi', function conmutarModoCrossfeedUi() {
    _modoTransductor = (_modoTransductor + 1) % 5;
    escribirTexto('txt-transductor-modo', MODOS_TRANSDUCTOR[_modoTransductor]);
    enviarComando('conmutar_crossfeed', { modo: _modoTransductor });
});

definirSiFalta('conmutarModoInmersivoAlVuelo', function conmutarModoInmersivoAlVuelo() {
    modoInmersivoActual = (modoInmersivoActual + 1) % 5;
    llamarSiExiste('mostrarNotificacionToast', 'Modo inmersivo ' + modoInmersivoActual);
});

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
