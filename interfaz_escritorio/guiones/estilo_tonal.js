// Paletas tonales: cada una es una clase del body que redefine los diecinueve
// colores del marco, más los juegos de color que el visualizador toma de ella.

var CLAVE_ESTILO_TONAL = 'la_ridazer_estilo_tonal';
var ESTILO_TONAL_DEFECTO = 'vino-tinto';
var ESTILOS_TONALES_ALTERNOS = ['champagne-kissaten', 'azul-traful', 'esmeralda-dub',
    'rosa-pastel', 'bandoneon-noir', 'fuego-gitano'];

function rgbaDesdeHex(hex, alfa) {
    const h = hex.replace('#', '');
    const r = parseInt(h.substring(0, 2), 16);
    const g = parseInt(h.substring(2, 4), 16);
    const b = parseInt(h.substring(4, 6), 16);
    return 'rgba(' + r + ', ' + g + ', ' + b + ', ' + alfa + ')';
}

// Mezcla un color con blanco (t de 0 a 1) para los tonos más claros del haz.
function aclararHex(hex, t) {
    const h = hex.replace('#', '');
    const c = [0, 2, 4].map((i) => parseInt(h.substring(i, i + 2), 16));
    const m = c.map((v) => Math.round(v + (255 - v) * t));
    return '#' + m.map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
}

function juegoCrt(nombre, badge, haz, alfas) {
    const a = alfas || [0.11, 0.38, 0.48, 0.045, 0.40, 0.16, 0.55];
    return {
        nombre: nombre,
        badge: badge,
        reticula: rgbaDesdeHex(haz, a[0]),
        ejes: rgbaDesdeHex(haz, a[1]),
        ticks: rgbaDesdeHex(aclararHex(haz, 0.35), a[2]),
        tuboCentro: rgbaDesdeHex(haz, a[3]),
        haloVivo: rgbaDesdeHex(haz, a[4]),
        haloIdle: rgbaDesdeHex(haz, a[5]),
        hazVivo: haz,
        hazIdle: rgbaDesdeHex(haz, a[6]),
        nucleo: rgbaDesdeHex(aclararHex(haz, 0.94), 0.95)
    };
}

var PALETAS_CRT_TONAL = {
    'vino-tinto': {
        nombre: 'Fósforo Rubí Noble',
        badge: 'OSCILOSCOPIO: CRT RUBÍ NOBLE (CARMESÍ)',
        reticula: 'rgba(255, 26, 83, 0.11)',
        ejes: 'rgba(255, 26, 83, 0.38)',
        ticks: 'rgba(255, 90, 130, 0.48)',
        tuboCentro: 'rgba(255, 26, 83, 0.045)',
        haloVivo: 'rgba(255, 26, 83, 0.40)',
        haloIdle: 'rgba(255, 26, 83, 0.16)',
        hazVivo: '#FF1A53',
        hazIdle: 'rgba(255, 26, 83, 0.55)',
        nucleo: 'rgba(255, 245, 245, 0.95)'
    },
    'esmeralda-dub': juegoCrt('Fósforo P31 Esmeralda', 'OSCILOSCOPIO: CRT P31 (ESMERALDA)', '#00FF66',
        [0.10, 0.35, 0.45, 0.04, 0.38, 0.15, 0.50]),
    'rosa-pastel': juegoCrt('Fósforo Pink Neón', 'OSCILOSCOPIO: CRT PINK NEÓN (MAGENTA)', '#FF2D8D'),
    'bandoneon-noir': juegoCrt('Fósforo Tango Noir', 'OSCILOSCOPIO: CRT TANGO NOIR (VIOLETA)', '#B388FF'),
    'fuego-gitano': juegoCrt('Fósforo Fuego Solar', 'OSCILOSCOPIO: CRT FUEGO SOLAR (ÁMBAR)', '#FF6D00'),
    'champagne-kissaten': juegoCrt('Fósforo Kissaten P7', 'OSCILOSCOPIO: CRT KISSATEN (ORO P7)', '#FFC107'),
    'azul-traful': juegoCrt('Fósforo Glacial P16', 'OSCILOSCOPIO: CRT GLACIAL (CIAN P16)', '#00E5FF')
};

function juegoCascada(cieloTop, cieloBot, frente, medio, fondo, spark) {
    return {
        cieloTop: cieloTop,
        cieloBot: cieloBot,
        solAura: rgbaDesdeHex(medio, 0.28),
        sueloGrid: rgbaDesdeHex(medio, 0.18),
        sueloHoriz: rgbaDesdeHex(medio, 0.22),
        crestaFrente: frente,
        crestaMedio: medio,
        crestaFondo: fondo,
        fillFrenteTop: rgbaDesdeHex(frente, 0.90),
        fillFrenteMid: rgbaDesdeHex(medio, 0.70),
        fillFrenteBot: 'rgba(8, 6, 12, 0.92)',
        fillFondoTop: rgbaDesdeHex(fondo, 0.75),
        fillFondoBot: 'rgba(6, 4, 12, 0.92)',
        mallaLong: rgbaDesdeHex(medio, 0.28),
        spark: spark
    };
}

var PALETAS_CASCADA = {
    'vino-tinto': {
        cieloTop: '#0A060A',
        cieloBot: '#1A0812',
        solAura: 'rgba(255, 26, 83, 0.28)',
        sueloGrid: 'rgba(255, 26, 83, 0.18)',
        sueloHoriz: 'rgba(255, 26, 83, 0.22)',
        crestaFrente: '#FFF59D',
        crestaMedio: '#FF1A53',
        crestaFondo: '#9C27B0',
        fillFrenteTop: 'rgba(255, 245, 157, 0.90)',
        fillFrenteMid: 'rgba(255, 26, 83, 0.70)',
        fillFrenteBot: 'rgba(28, 4, 14, 0.92)',
        fillFondoTop: 'rgba(156, 39, 176, 0.75)',
        fillFondoBot: 'rgba(10, 3, 16, 0.92)',
        mallaLong: 'rgba(255, 26, 83, 0.28)',
        spark: '#00F0FF'
    },
    'esmeralda-dub': juegoCascada('#060E08', '#0E1F14', '#FFFFFF', '#00E676', '#FFD700', '#FFD700'),
    'rosa-pastel': juegoCascada('#0C0712', '#1A0B1E', '#FFF0F5', '#FF2D8D', '#B388FF', '#00E5FF'),
    'bandoneon-noir': juegoCascada('#06060E', '#121024', '#FFFFFF', '#B388FF', '#FF1744', '#FF1744'),
    'fuego-gitano': juegoCascada('#0E0606', '#220A0A', '#FFFDE7', '#FF5722', '#FF1744', '#FFD54F'),
    'champagne-kissaten': juegoCascada('#0C0C0E', '#1E1C16', '#FFFFFF', '#FFD54F', '#FF9800', '#FFF8E1'),
    'azul-traful': juegoCascada('#050A10', '#0A1828', '#FFFFFF', '#00E5FF', '#2979FF', '#E1F5FE')
};

function juegoMatriz(izq, der, tipIzq, tipDer, nombreIzq, nombreDer) {
    return {
        bgIdleL: rgbaDesdeHex(izq, 0.08),
        bgIdleR: rgbaDesdeHex(der, 0.08),
        litL: izq,
        litR: der,
        tipL: tipIzq,
        tipR: tipDer,
        labelL: 'CH 1 [LEFT] • PARLANTE IZQUIERDO (' + nombreIzq + ')',
        labelR: 'CH 2 [RIGHT] • PARLANTE DERECHO (' + nombreDer + ')'
    };
}

var PALETAS_MATRIZ_LED = {
    'vino-tinto': {
        bgIdleL: 'rgba(255, 26, 83, 0.08)',
        bgIdleR: 'rgba(0, 229, 255, 0.08)',
        litL: '#FF1A53',
        litR: '#00E5FF',
        tipL: '#FF80AB',
        tipR: '#80DEEA',
        labelL: 'CH 1 [LEFT] • PARLANTE IZQUIERDO (VINO TINTO)',
        labelR: 'CH 2 [RIGHT] • PARLANTE DERECHO (CIAN ANALÍTICO)'
    },
    'esmeralda-dub': juegoMatriz('#00E676', '#FFD700', '#B9F6CA', '#FFF59D', 'ESMERALDA', 'ORO DUB'),
    'rosa-pastel': juegoMatriz('#FF2D8D', '#00E5FF', '#FF80AB', '#80DEEA', 'PINK NEÓN', 'CIAN'),
    'bandoneon-noir': juegoMatriz('#B388FF', '#FF1744', '#D1C4E9', '#FF8A80', 'VIOLETA NOIR', 'ROJO TANGO'),
    'fuego-gitano': juegoMatriz('#FF1744', '#FF6D00', '#FF8A80', '#FFD180', 'ROJO PASIÓN', 'FUEGO SOLAR'),
    'champagne-kissaten': juegoMatriz('#FFD54F', '#FF9800', '#FFF8E1', '#FFE0B2', 'LATÓN', 'ÁMBAR KISSATEN'),
    'azul-traful': juegoMatriz('#00E5FF', '#2979FF', '#84FFFF', '#82B1FF', 'CIAN GLACIAL', 'AZUL TRAFUL')
};

// Los nombres de los modos visuales son del visualizador (visualizador.js); el
// marco sólo fija el de "crt_p31" según la paleta.

function estiloTonalGuardado() {
    return almacenamientoSeguro.getItem(CLAVE_ESTILO_TONAL, ESTILO_TONAL_DEFECTO) || ESTILO_TONAL_DEFECTO;
}

function actualizarNombresOsciloscopioTonal(tema) {
    const clave = tema || estiloTonalGuardado() || ESTILO_TONAL_DEFECTO;
    const juego = PALETAS_CRT_TONAL[clave] || PALETAS_CRT_TONAL[ESTILO_TONAL_DEFECTO];
    if (typeof nombresVisuales === 'object' && nombresVisuales) nombresVisuales.crt_p31 = juego.badge;
    const modo = (typeof modoVisualActual !== 'undefined') ? modoVisualActual : null;
    if (modo === 'crt_p31') escribirTexto('badge-viz-mode', juego.badge);
    ['select-preset-visual', 'select-fs-preset-visual'].forEach((id) => {
        const sel = document.getElementById(id);
        if (!sel) return;
        const opcion = sel.querySelector('option[value="crt_p31"]');
        if (opcion) opcion.textContent = 'Osciloscopio CRT (' + juego.nombre + ')';
    });
}

function conmutarEstiloTonal(tema) {
    const body = document.body;
    if (body) {
        ESTILOS_TONALES_ALTERNOS.forEach((k) => body.classList.remove('tema-' + k));
        if (ESTILOS_TONALES_ALTERNOS.indexOf(tema) >= 0) body.classList.add('tema-' + tema);
    }
    // Los gradientes de barras ya calculados por el visualizador se rehacen con los nuevos colores.
    llamarSiExiste('invalidarGradientesVisualizador');
    try { window.localStorage.setItem(CLAVE_ESTILO_TONAL, String(tema)); } catch (e) { /* sin almacenamiento */ }
    const selector = document.getElementById('select-estilo-tonal');
    if (selector && selector.value !== tema) selector.value = tema;
    actualizarNombresOsciloscopioTonal(tema);
}

window.conmutarEstiloTonal = conmutarEstiloTonal;
window.actualizarNombresOsciloscopioTonal = actualizarNombresOsciloscopioTonal;
