// Panel del motor en los ajustes: filtro subsónico, dither, perfil FIR,
// remuestreo y volumen maestro. Cada ajuste sale por el canal IPC de la ventana
// (cuando existe) y además como POST a "/api/comando"; repetir un ajuste no
// cambia nada en el motor. El motor arranca con el subsónico apagado y el
// dither encendido: los interruptores empiezan igual.

var NOMBRES_PERFIL_FIR = [
    'Bypass Directo (Bit-Perfect Puro)',
    'Sala de Control Seca (Monitores de Campo Cercano)',
    'Teatro Lírico (Reverberación Larga y Cálida)',
    'Curva de Referencia para Auriculares',
    'Cinta Master & Transformador Analógico'
];
var NOMBRES_RESAMPLING = [
    'Bit-Perfect Nativo (1:1 Reloj Hardware DAC)',
    'Sobremuestreo Sinc Polifásico a 96 kHz',
    'Sobremuestreo Sinc Polifásico a 192 kHz'
];

function enviarAjusteMotor(mensajeIpc, cuerpoPost) {
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') window.ipc.postMessage(JSON.stringify(mensajeIpc));
    } catch (e) { /* sin IPC */ }
    fetch(API_BASE + '/api/comando', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(cuerpoPost)
    }).catch((e) => console.log('Ajuste no entregado:', mensajeIpc.accion));
}

function conmutarFiltroSubsonicoUi(activo) {
    const a = !!activo;
    const caja = elementoPorId('cfg-opt-subsonico');
    if (caja) caja.checked = a;
    // "/api/comando" lee el estado en la clave "subsonico".
    enviarAjusteMotor({ accion: 'conmutar_filtro_subsonico', activo: a },
        { accion: 'conmutar_filtro_subsonico', activo: a, subsonico: a });
    escribirTexto('cfg-telemetria-sub', a ? '18 Hz IIR Butterworth DF-II Transposed' : 'BYPASS (DC & Infrasonido Sin Filtro)');
    llamarSiExiste('mostrarNotificacionToast', a ? 'Filtro Subsónico 18 Hz Activado (Protección de Conos)' : 'Filtro Subsónico en Bypass');
}

function conmutarDitherTPDFUi(activo) {
    const a = !!activo;
    // Los dos interruptores del dither (el del panel y el del dock) van a la par.
    for (const id of ['cfg-opt-dither', 'toggle-tpdf']) {
        const el = elementoPorId(id);
        if (!el) continue;
        if ('checked' in el && el.type === 'checkbox') el.checked = a;
        else el.classList.toggle('activo', a);
    }
    enviarAjusteMotor({ accion: 'conmutar_dither', activo: a }, { accion: 'conmutar_dither', activo: a, dither: a });
    escribirTexto('cfg-telemetria-dit', a ? 'TPDF Triangular ±1 LSB + Noise Shaping 1er Orden' : 'BYPASS (Truncamiento Directo)');
    llamarSiExiste('mostrarNotificacionToast', a ? '✨ Dither TPDF & Noise Shaping 64-bit Activado' : '⚡ Dither en Bypass (Truncamiento)');
}

function conmutarConvolucionIrUi(perfilTexto) {
    const perfil = Math.min(4, Math.max(0, parseInt(perfilTexto, 10) || 0));
    const activo = perfil > 0;
    for (const id of ['cfg-select-fir-ir', 'select-quick-fir-ir']) {
        const s = elementoPorId(id);
        if (s) s.value = String(perfil);
    }
    enviarAjusteMotor({ accion: 'conmutar_convolucion_ir', perfil, activo },
        { accion: 'conmutar_convolucion_ir', convolucion_ir: true, perfil, activo });
    const nombre = NOMBRES_PERFIL_FIR[perfil];
    escribirTexto('cfg-telemetria-fir', nombre);
    llamarSiExiste('registrarFlujo', 'dsp', 'conmutar_fir_convolucion', nombre);
    llamarSiExiste('mostrarNotificacionToast', activo ? '🏛️ FIR IR: ' + nombre : '⚡ Convolución FIR en Bypass (Bit-Perfect)');
}

function conmutarResamplingUi(modoTexto) {
    const modo = Math.min(2, Math.max(0, parseInt(modoTexto, 10) || 0));
    const s = elementoPorId('cfg-select-resampling');
    if (s) s.value = String(modo);
    enviarAjusteMotor({ accion: 'conmutar_resampling', modo }, { accion: 'conmutar_resampling', resampling: true, modo });
    escribirTexto('cfg-telemetria-resamp', NOMBRES_RESAMPLING[modo]);
    llamarSiExiste('mostrarNotificacionToast', 'Resampling: ' + NOMBRES_RESAMPLING[modo]);
}

// Volumen: el valor crudo del deslizador (0 a 1) sigue una curva raw^2.4.
function volumenDesdeDeslizador(crudo) {
    const v = parseFloat(crudo);
    if (!isFinite(v) || v >= 0.98) return { ganancia: 1.0, texto: '0 dB (BIT-PERF)' };
    if (v <= 0.01) return { ganancia: 0.0, texto: '-∞ dB' };
    const g = Math.pow(v, 2.4);
    return { ganancia: g, texto: (20 * Math.log10(g)).toFixed(1) + ' dB' };
}

function ajustarVolumenUi(valorTexto) {
    const { ganancia, texto } = volumenDesdeDeslizador(valorTexto);
    const radio = (typeof audioRadioElement !== 'undefined') ? audioRadioElement : null;
    const crudo = parseFloat(valorTexto);
    if (radio && isFinite(crudo)) { try { radio.volume = Math.min(1, Math.max(0, crudo)); } catch (e) { /* sin radio */ } }
    // El deslizador de la barra y el del panel muestran el mismo valor.
    for (const id of ['slider-volumen-master', 'cfg-slider-volumen']) {
        const s = elementoPorId(id);
        if (s && isFinite(crudo) && parseFloat(s.value) !== crudo) s.value = String(crudo);
    }
    const lbl = escribirTexto('lbl-volumen-master', texto);
    if (lbl) lbl.style.color = ganancia >= 1 ? 'var(--verde-fosforo)' : ganancia <= 0 ? 'var(--text-muted)' : 'var(--ambar-led)';
    enviarAjusteMotor({ accion: 'ajustar_volumen', volumen: ganancia }, { accion: 'ajustar_volumen', volumen: ganancia });
}

// Los dos selectores FIR (el del panel y el rápido de la consola) listan los
// mismos perfiles, desde una sola tabla.
function llenarSelectoresFir() {
    for (const id of ['cfg-select-fir-ir', 'select-quick-fir-ir']) {
        const s = elementoPorId(id);
        if (!s || s.options.length) continue;
        NOMBRES_PERFIL_FIR.forEach((nombre, i) => s.appendChild(new Option(nombre, String(i))));
    }
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', llenarSelectoresFir);
else llenarSelectoresFir();
