// Laboratorio acústico de los ajustes: la calculadora de la sala (Sabine,
// Schroeder, modos axiales y el consejo) y el emulador de recinto FDN. Las
// métricas se calculan en la página; el motor solo recibe la configuración del
// recinto ("configurar_recinto_acustico") cuando cambia el emulador.

var VELOCIDAD_SONIDO = 343;
var ABSORCION_MEDIA = 0.20;

// Las tres medidas: cada una con su caja de número y su deslizador.
var DIMENSIONES_SALA = {
    largo: { valor: 4.50, min: 1, max: 25 },
    ancho: { valor: 3.40, min: 1, max: 20 },
    alto: { valor: 2.60, min: 1.5, max: 10 }
};

var NOMBRES_TRANSDUCTOR = {
    monitores: 'Monitores de estudio',
    bookshelf: 'Parlantes de estantería',
    columnas: 'Columnas de pie',
    auriculares_abiertos: 'Auriculares abiertos',
    auriculares_cerrados: 'Auriculares cerrados',
    auriculares_iem: 'Monitores intraurales (IEM)'
};

// Métricas de la sala (L, W, H en metros).
function metricasSala(l, w, h) {
    const volumen = l * w * h;
    const superficie = 2 * (l * w + l * h + w * h);
    const absorcion = ABSORCION_MEDIA * superficie;
    const rt60 = 0.1611 * volumen / Math.max(1, absorcion);
    const schroeder = 2000 * Math.sqrt(rt60 / Math.max(1, volumen));
    return { volumen, superficie, rt60, schroeder };
}

// Modos axiales: cuatro a lo largo y a lo ancho, tres a lo alto, por frecuencia.
function modosAxiales(l, w, h) {
    const lista = [];
    for (const [eje, d, n] of [['largo', l, 4], ['ancho', w, 4], ['alto', h, 3]]) {
        for (let k = 1; k <= n; k++) lista.push({ eje, n: k, frecuencia: k * VELOCIDAD_SONIDO / (2 * d) });
    }
    return lista.sort((a, b) => a.frecuencia - b.frecuencia);
}

// --- Medidas ---
function moverDimensionSala(clave, texto, origen) {
    const d = DIMENSIONES_SALA[clave];
    const v = parseFloat(texto);
    if (!d || !isFinite(v) || v <= 0) return;   // una caja vacía o no positiva no cuenta
    d.valor = Math.min(d.max, Math.max(d.min, v));
    const num = elementoPorId('num-dim-' + clave);
    const des = elementoPorId('slider-dim-' + clave);
    if (origen !== 'num' && num) num.value = d.valor.toFixed(2);
    if (origen !== 'slider' && des) des.value = String(d.valor);
    actualizarEcuacionAcustica();
}

function actualizarEcuacionAcustica() {
    const l = DIMENSIONES_SALA.largo.valor, w = DIMENSIONES_SALA.ancho.valor, h = DIMENSIONES_SALA.alto.valor;
    const m = metricasSala(l, w, h);
    escribirTexto('met-volumen', m.volumen.toFixed(2) + ' m³');
    escribirTexto('met-rt60', m.rt60.toFixed(2) + ' s');
    escribirTexto('met-schroeder', Math.round(m.schroeder) + ' Hz');
    const modos = modosAxiales(l, w, h);
    dibujarModosAxiales(modos, m.schroeder);
    escribirConsejoAcustico(l, w, h, modos);
    return m;
}

// --- Gráfico de modos: 20 a 250 Hz en escala logarítmica ---
var GRAFICO_MODOS = { ancho: 560, alto: 180, fMin: 20, fMax: 250, margen: 18 };
var COLORES_EJE = { largo: '#9CA3AF', ancho: '#38BDF8', alto: '#F59E0B' };

function xDeFrecuencia(f) {
    const g = GRAFICO_MODOS;
    const t = Math.log(f / g.fMin) / Math.log(g.fMax / g.fMin);
    return Math.min(g.ancho, Math.max(0, t * g.ancho));
}

function nodoSvg(tipo, atributos, texto) {
    const n = document.createElementNS('http://www.w3.org/2000/svg', tipo);
    for (const [k, v] of Object.entries(atributos)) n.setAttribute(k, String(v));
    if (texto !== undefined) n.textContent = texto;
    return n;
}

function dibujarModosAxiales(modos, schroeder) {
    const svg = elementoPorId('svg-modos-axiales');
    if (!svg) return;
    const g = GRAFICO_MODOS;
    const base = g.alto - g.margen;
    svg.replaceChildren();
    // Por encima de Schroeder la sala se comporta como campo difuso: franja sombreada.
    const xs = xDeFrecuencia(Math.max(g.fMin, schroeder));
    if (schroeder < g.fMax) {
        svg.appendChild(nodoSvg('rect', { x: xs, y: 0, width: g.ancho - xs, height: base, class: 'acu-zona-difusa' }));
        svg.appendChild(nodoSvg('line', { x1: xs, y1: 0, x2: xs, y2: base, class: 'acu-linea-schroeder' }));
        svg.appendChild(nodoSvg('text', { x: Math.max(4, xs - 4), y: 12, 'text-anchor': 'end', class: 'acu-texto-schroeder' },
            'fs = ' + Math.round(schroeder) + 'Hz'));
    }
    for (const f of [30, 40, 50, 60, 80, 100, 120, 160, 200]) {
        const x = xDeFrecuencia(f);
        svg.appendChild(nodoSvg('line', { x1: x, y1: 0, x2: x, y2: base, class: 'acu-rejilla-linea' }));
        svg.appendChild(nodoSvg('text', { x: x, y: g.alto - 4, 'text-anchor': 'middle', class: 'acu-texto-eje' }, String(f)));
    }
    svg.appendChild(nodoSvg('line', { x1: 0, y1: base, x2: g.ancho, y2: base, class: 'acu-eje' }));
    const rotulos = [];   // x e y de las etiquetas ya puestas, para no encimarlas
    for (const m of modos) {
        if (m.frecuencia < g.fMin || m.frecuencia > g.fMax) continue;
        const x = xDeFrecuencia(m.frecuencia);
        const alto = Math.max(30, 0.85 * g.alto - (m.n - 1) * 18);
        const y = Math.max(14, base - alto);
        let yr = y;
        while (rotulos.some((r) => Math.abs(r.x - x) < 30 && Math.abs(r.y - yr) < 11) && yr < base - 12) yr += 11;
        rotulos.push({ x, y: yr });
        svg.appendChild(nodoSvg('line', { x1: x, y1: base, x2: x, y2: y, stroke: COLORES_EJE[m.eje], class: 'acu-modo acu-modo-' + m.eje }));
        svg.appendChild(nodoSvg('text', { x: x, y: yr - 3, 'text-anchor': 'middle', fill: COLORES_EJE[m.eje], class: 'acu-texto-modo' },
            m.frecuencia.toFixed(1)));
    }
}

// --- Consejo ---
function escribirConsejoAcustico(l, w, h, modos) {
    const caja = elementoPorId('cfg-consejero-acustico-texto');
    if (!caja) return;
    const tipoSel = elementoPorId('cfg-tipo-transductor');
    const fronteraSel = elementoPorId('cfg-acoplamiento-frontera');
    const tipo = tipoSel ? tipoSel.value : 'monitores';
    const frontera = fronteraSel ? fronteraSel.value : 'libre';
    const parrafos = [];
    if (tipo.startsWith('auriculares')) {
        parrafos.push('🎧 Con ' + (NOMBRES_TRANSDUCTOR[tipo] || 'auriculares').toLowerCase() +
            ' la sala deja de importar: los modos y la reverberación del cuarto no llegan al oído. ' +
            'Do Zevovav deja la compensación de sala en bypass y conviene elegir un modo espacial de auriculares.');
    } else {
        if (frontera === 'esquina') {
            parrafos.push('📐 En la esquina los graves suben +6 dB por debajo de 120 Hz: compensa con un estante de graves ' +
                'de −6 dB o aleja los parlantes de las dos paredes.');
        } else if (frontera === 'pared') {
            parrafos.push('📐 Contra la pared hay +3 dB de ganancia de medio espacio en los graves: un estante suave de −3 dB la equilibra.');
        } else {
            parrafos.push('📐 En campo libre no hay refuerzo de graves por las paredes: la respuesta grave queda como la diseñó el fabricante.');
        }
        const medidas = [l, w, h];
        let degenerados = false;
        for (let i = 0; i < 3; i++) for (let j = i + 1; j < 3; j++) if (Math.abs(medidas[i] - medidas[j]) < 0.25) degenerados = true;
        const primero = modos.find((m) => m.eje === 'largo' && m.n === 1);
        const fLargo = primero ? primero.frecuencia : VELOCIDAD_SONIDO / (2 * l);
        if (degenerados) {
            parrafos.push('⚠️ Dos medidas de la sala difieren en menos de 25 cm: sus modos coinciden (modos degenerados) ' +
                'y refuerzan las mismas frecuencias. Mueve la posición de escucha o agrega trampas de graves.');
        } else {
            parrafos.push('📏 Primer modo a lo largo: ' + fLargo.toFixed(1) + ' Hz. Siéntate a ' + (0.38 * l).toFixed(2) +
                ' m de la pared frontal (regla del 38 %) para escapar de sus máximos y mínimos.');
        }
        parrafos.push('✅ Recomendación: Do Zevovav colocaría un filtro de muesca en ' + fLargo.toFixed(1) +
            ' Hz para domar la resonancia principal de la sala de ' + (NOMBRES_TRANSDUCTOR[tipo] || 'tus parlantes').toLowerCase() + '.');
    }
    caja.replaceChildren(...parrafos.map((t) => {
        const p = document.createElement('p');
        p.textContent = t;
        return p;
    }));
}

// --- Compensación y bypass ---
function nombreTransductorElegido() {
    const s = elementoPorId('cfg-tipo-transductor');
    return (s && NOMBRES_TRANSDUCTOR[s.value]) || NOMBRES_TRANSDUCTOR.monitores;
}

function conmutarBypassAcusticaUi() {
    const s = elementoPorId('cfg-fdn-preset');
    if (s) s.value = '0';
    estadoFdn.tipo = 0;
    escribirTexto('chip-fdn-status', 'BIT-PERFECT BYPASS');
    enviarConfiguracionRecintoFdn();
    llamarSiExiste('mostrarNotificacionToast', 'Modo Purista Bit-Perfect Activado (Bypass Directo 1:1)');
}

function aplicarCompensacionAcusticaUi() {
    llamarSiExiste('mostrarNotificacionToast', '✓ Compensación Acústica Activada: ' + nombreTransductorElegido() + ' & Sala Calibrada');
    const b = elementoPorId('btn-aplicar-acustica');
    if (b) {
        b.classList.add('acu-destello');
        setTimeout(() => b.classList.remove('acu-destello'), 1200);
    }
    enviarConfiguracionRecintoFdn();
}

// --- Emulador FDN ---
var estadoFdn = { tipo: 0, rt60: 0.85, mix: 0.15, damping: 0.28 };

var PRESETS_FDN = {
    0: { chip: 'BIT-PERFECT BYPASS' },
    1: { rt60: 0.35, mix: 0.12, damping: 0.35, chip: 'SALA SECA (0.35s)' },
    2: { rt60: 0.85, mix: 0.15, damping: 0.28, chip: 'SALA AUDIÓFILA (0.85s)' },
    3: { rt60: 1.50, mix: 0.22, damping: 0.24, chip: 'CÁMARA ÍNTIMA (1.5s)' },
    4: { rt60: 2.20, mix: 0.28, damping: 0.20, chip: 'AUDITORIO (2.2s)' },
    5: { rt60: 3.80, mix: 0.38, damping: 0.15, chip: 'CATEDRAL (3.8s)' },
    6: { chip: 'PERSONALIZADO (SABINE)' }
};

var LIMITES_FDN = { rt60: [0.15, 5.0], mix: [0, 0.60], damping: [0.05, 0.70] };

// Deslizador y caja del parámetro; la mezcla se muestra en por ciento en su caja.
function mostrarParametroFdn(clave) {
    const v = estadoFdn[clave];
    const s = elementoPorId('slider-fdn-' + clave);
    const n = elementoPorId('num-fdn-' + clave);
    if (s) s.value = String(v);
    if (n && document.activeElement !== n) n.value = clave === 'mix' ? String(Math.round(v * 100)) : v.toFixed(2);
}

function conmutarPresetFdn(valor) {
    const tipo = Math.min(6, Math.max(0, parseInt(valor, 10) || 0));
    const p = PRESETS_FDN[tipo];
    estadoFdn.tipo = tipo;
    for (const clave of ['rt60', 'mix', 'damping']) {
        if (p[clave] !== undefined) estadoFdn[clave] = p[clave];
        mostrarParametroFdn(clave);
    }
    const s = elementoPorId('cfg-fdn-preset');
    if (s) s.value = String(tipo);
    escribirTexto('chip-fdn-status', p.chip);
    enviarConfiguracionRecintoFdn();
}

// Mover un parámetro con un preajuste de sala elegido lo vuelve personalizado.
function moverParametroFdn(clave, texto, origen) {
    let v = parseFloat(texto);
    if (!LIMITES_FDN[clave] || !isFinite(v)) return;
    if (origen === 'num' && clave === 'mix') v /= 100;
    const [min, max] = LIMITES_FDN[clave];
    estadoFdn[clave] = Math.min(max, Math.max(min, v));
    mostrarParametroFdn(clave);
    if (estadoFdn.tipo >= 1 && estadoFdn.tipo <= 5) {
        estadoFdn.tipo = 6;
        const s = elementoPorId('cfg-fdn-preset');
        if (s) s.value = '6';
        escribirTexto('chip-fdn-status', PRESETS_FDN[6].chip);
    }
    enviarConfiguracionRecintoFdn();
}

function sincronizarFdnConSala() {
    const m = metricasSala(DIMENSIONES_SALA.largo.valor, DIMENSIONES_SALA.ancho.valor, DIMENSIONES_SALA.alto.valor);
    estadoFdn.rt60 = Math.min(5.0, Math.max(0.15, m.rt60));
    estadoFdn.tipo = 6;
    mostrarParametroFdn('rt60');
    const s = elementoPorId('cfg-fdn-preset');
    if (s) s.value = '6';
    escribirTexto('chip-fdn-status', PRESETS_FDN[6].chip);
    enviarConfiguracionRecintoFdn();
    llamarSiExiste('mostrarNotificacionToast', '✓ FDN 8-Canales sincronizado con tu sala: RT60 = ' + estadoFdn.rt60.toFixed(2) + ' s');
}

function enviarConfiguracionRecintoFdn() {
    enviarComando('configurar_recinto_acustico', {
        tipo: estadoFdn.tipo, rt60: estadoFdn.rt60, mix: estadoFdn.mix, damping: estadoFdn.damping,
        largo: DIMENSIONES_SALA.largo.valor, ancho: DIMENSIONES_SALA.ancho.valor, alto: DIMENSIONES_SALA.alto.valor,
        absorcion: ABSORCION_MEDIA
    });
}

window.moverDimensionSala = moverDimensionSala;
window.actualizarEcuacionAcustica = actualizarEcuacionAcustica;
window.conmutarBypassAcusticaUi = conmutarBypassAcusticaUi;
window.aplicarCompensacionAcusticaUi = aplicarCompensacionAcusticaUi;
window.conmutarPresetFdn = conmutarPresetFdn;
window.moverParametroFdn = moverParametroFdn;
window.sincronizarFdnConSala = sincronizarFdnConSala;
window.enviarConfiguracionRecintoFdn = enviarConfiguracionRecintoFdn;

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', actualizarEcuacionAcustica);
else actualizarEcuacionAcustica();
