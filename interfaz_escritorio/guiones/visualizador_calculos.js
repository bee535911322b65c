// Cálculos del visualizador sin documento ni lienzo: el paso de las bandas de
// Bark del sondeo a los tercios de octava, la balística de las agujas, los
// disparos de los osciloscopios, la correlación del goniómetro, el tamaño de la
// matriz de LED y los textos de las lecturas. La página los usa tal cual y las
// pruebas de node los llaman directamente.

// --- Bandas ---
var BANDAS_TERCIOS = 31;
var BANDAS_BARK = 48;
// Posición en la escala de Bark de la banda 0 (20 Hz) y ancho hasta la 47 (20 kHz).
var BARK_Z_INICIAL = 0.19760966;
var BARK_Z_ANCHO = 24.377518;

function zBark(f) {
    const x = f / 7500;
    return 13 * Math.atan(0.00076 * f) + 3.5 * Math.atan(x * x);
}

function centroTercio(b) { return 1000 * Math.pow(2, (b - 17) / 3); }

// Para cada tercio, su posición (fraccionaria) entre las 48 bandas de Bark.
var POSICION_BARK_DE_TERCIO = (function () {
    const p = new Float64Array(BANDAS_TERCIOS);
    for (let b = 0; b < BANDAS_TERCIOS; b++) {
        const x = (zBark(centroTercio(b)) - BARK_Z_INICIAL) * (BANDAS_BARK - 1) / BARK_Z_ANCHO;
        p[b] = Math.min(BANDAS_BARK - 1, Math.max(0, x));
    }
    return p;
})();

function nivelValido(v) {
    const n = Number(v);
    if (!isFinite(n) || n <= 0) return 0;
    return n >= 1 ? 1 : n;
}

// Los niveles de Bark del sondeo ("espectro") sobre los 31 centros de tercio de
// octava, interpolados en la escala de Bark. Una lista de 31 ya es de tercios y
// se copia; una de otro largo se reparte igual entre 20 Hz y 20 kHz. Escribe en
// `destino` (31 valores 0..1) y lo devuelve.
function barkATercios(bark, destino) {
    const n = bark && typeof bark.length === 'number' ? bark.length : 0;
    if (n === 0) {
        destino.fill(0);
        return destino;
    }
    if (n === BANDAS_TERCIOS) {
        for (let b = 0; b < BANDAS_TERCIOS; b++) destino[b] = nivelValido(bark[b]);
        return destino;
    }
    const escala = (n - 1) / (BANDAS_BARK - 1);
    for (let b = 0; b < BANDAS_TERCIOS; b++) {
        const x = POSICION_BARK_DE_TERCIO[b] * escala;
        const i = Math.min(n - 1, Math.floor(x));
        const t = x - i;
        const a = nivelValido(bark[i]);
        const c = i + 1 < n ? nivelValido(bark[i + 1]) : a;
        destino[b] = a + (c - a) * t;
    }
    return destino;
}

// --- Agujas de los vúmetros ---
var AGUJA_TOPE = 1.20;

// Un resorte amortiguado por canal: `estado` guarda [ángulo, velocidad] a partir
// de `i`. Sube con 30 rad/s y 0,58; baja con 15 rad/s y 0,82; topes en 0 y 1,20.
function pasoAguja(estado, i, objetivo, dt) {
    const h = Math.min(0.033, Math.max(0.001, dt));
    let angulo = estado[i];
    let vel = estado[i + 1];
    const sube = objetivo > angulo;
    const w = sube ? 30 : 15;
    const z = sube ? 0.58 : 0.82;
    const acel = w * w * (objetivo - angulo) - 2 * z * w * vel;
    vel += acel * h;
    angulo += vel * h;
    if (angulo < 0) { angulo = 0; vel = 0; }
    else if (angulo > AGUJA_TOPE) { angulo = AGUJA_TOPE; vel = 0; }
    estado[i] = angulo;
    estado[i + 1] = vel;
    return angulo;
}

// --- Osciloscopios (onda intercalada izquierda/derecha, `pares` pares) ---
// Primer flanco de subida del canal izquierdo con histéresis en el primer 45 %:
// se arma con una muestra bajo −0,012 y dispara donde la anterior es ≤ 0 y la
// propia ≥ 0,008. Sin disparo, el par 0.
function disparoOsciloscopio(onda, pares) {
    const limite = Math.floor(pares * 0.45);
    let armado = false;
    for (let k = 0; k < limite; k++) {
        const l = onda[2 * k];
        if (armado && k > 0 && onda[2 * k - 2] <= 0 && l >= 0.008) return k;
        if (l < -0.012) armado = true;
    }
    return 0;
}

// El de la matriz de LED: primer cruce de subida (anterior ≤ 0, propia > 0,005) en el primer 40 %.
function disparoMatriz(onda, pares) {
    const limite = Math.floor(pares * 0.40);
    for (let k = 1; k < limite; k++) {
        if (onda[2 * k - 2] <= 0 && onda[2 * k] > 0.005) return k;
    }
    return 0;
}

// Correlación medio/lado del goniómetro: (Σm² − Σs²) / (Σm² + Σs²); 1 en silencio.
function correlacionGoniometro(onda, pares) {
    let mm = 0, ss = 0;
    for (let k = 0; k < pares; k++) {
        const l = onda[2 * k], r = onda[2 * k + 1];
        const m = 0.7071 * (l + r), s = 0.7071 * (l - r);
        mm += m * m;
        ss += s * s;
    }
    const suma = mm + ss;
    return suma <= 0.0001 ? 1.0 : (mm - ss) / suma;
}

// La matriz de LED: paso de los píxeles y cuántas columnas y filas caben
// (ninguna si no caben 4 × 8). Escribe en `salida` [paso, columnas, filas].
var FILAS_RESERVA_MATRIZ = 44;   // píxeles del pie con la leyenda
function tamanoMatriz(ancho, alto, salida) {
    const paso = Math.min(11, Math.max(7, Math.round(ancho / 110)));
    let cols = Math.floor((ancho - 16) / paso);
    let filas = Math.floor((alto - FILAS_RESERVA_MATRIZ) / paso);
    if (filas % 2 === 1) filas -= 1;
    if (cols < 4 || filas < 8) { cols = 0; filas = 0; }
    salida[0] = paso;
    salida[1] = cols;
    salida[2] = filas;
    return salida;
}

// --- Lecturas ---
// Ancho de las barras de nivel del transporte, en % (0 bajo 0,0001 o sin reproducir).
function anchoBarraNivel(pico, sonando) {
    if (!sonando || !(pico >= 0.0001)) return 0;
    const w = (20 * Math.log10(pico) + 42) / 42 * 100;
    return w < 0 ? 0 : (w > 100 ? 100 : w);
}

function dos(n) { return n < 10 ? '0' + n : String(n); }

// Tiempo restante de un plato: "-MM:SS.cc".
function textoTiempoRestante(segundos) {
    const s = Math.max(0, Number(segundos) || 0);
    const centesimas = Math.floor(s * 100 + 1e-6);
    const cc = centesimas % 100;
    const total = Math.floor(centesimas / 100);
    return '-' + dos(Math.floor(total / 60)) + ':' + dos(total % 60) + '.' + dos(cc);
}

// El chip de anchura del escenario.
function textoChipAsw(asw, silencioso) {
    if (silencioso) return 'ASW: 0% • DIRECT';
    const a = Math.max(0, Number(asw) || 0);
    const zona = a > 65 ? '180° STAGE' : a > 40 ? 'WIDE STAGE' : a > 15 ? 'STEREO' : 'FOCUS';
    return 'ASW: ' + Math.round(a) + '% • ' + zona;
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = {
        BANDAS_TERCIOS, BANDAS_BARK, AGUJA_TOPE, zBark, centroTercio, barkATercios, pasoAguja,
        disparoOsciloscopio, disparoMatriz, correlacionGoniometro, tamanoMatriz, anchoBarraNivel,
        textoTiempoRestante, textoChipAsw
    };
}
