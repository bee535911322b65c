// Estilos de espectro y vistas espaciales del visor: las 31 barras de tercio de
// octava con muelles, la doble balística, el vórtex, la esfera y la cascada 3D.
// Leen los 31 niveles de `bufferEspectroReal` (0 sin sonido vivo); todo su
// estado son arreglos fijos que persisten entre estilos.

var ETIQUETAS_BARRAS = [[0, '20'], [3, '40'], [6, '80'], [9, '160'], [12, '315'], [15, '630'], [17, '1k'],
    [21, '2.5k'], [24, '5k'], [27, '10k'], [30, '20k']];
var LINEAS_DB_BARRAS = [0, -6, -12, -24, -36, -48];
var TEXTOS_DB_BARRAS = ['0 dB', '-6', '-12', '-24', '-36', '-48'];
var FUENTE_ESPECTRO = '600 10px "JetBrains Mono", monospace';

// Barras: altura, velocidad, pico, retención del pico, caída del pico, destello.
var barrasRta = {
    altura: new Float32Array(31), vel: new Float32Array(31), pico: new Float32Array(31),
    retencion: new Float32Array(31), caida: new Float32Array(31), destello: new Float32Array(31),
    previa: new Float32Array(31)
};
// Doble balística: barra y pico.
var balistica = { barra: new Float32Array(31), pico: new Float32Array(31), retencion: new Float32Array(31) };

function nivelBanda(c, i) {
    if (!c.vivo) return 0;
    const v = window.bufferEspectroReal ? window.bufferEspectroReal[i] : 0;
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

function paletaBarras(c) {
    const p = c.paletaCascada || PALETAS_CASCADA['vino-tinto'];
    return p;
}

// Gradientes de las barras, rehechos al cambiar el tamaño o la paleta.
var cacheGradientesBarras = null;
function olvidarGradientesBarras() { cacheGradientesBarras = null; }

function gradientesBarras(c, base, alto) {
    let cache = cacheGradientesBarras;
    if (cache && cache.base === base && cache.alto === alto) return cache;
    const g = c.g, p = paletaBarras(c);
    const barra = g.createLinearGradient(0, base, 0, base - alto);
    barra.addColorStop(0, p.crestaFondo);
    barra.addColorStop(0.55, p.crestaMedio);
    barra.addColorStop(1, p.crestaFrente);
    const reflejo = g.createLinearGradient(0, base, 0, base + 0.28 * alto / 0.62 * 0.62);
    reflejo.addColorStop(0, p.crestaMedio);
    reflejo.addColorStop(1, 'rgba(0, 0, 0, 0)');
    cache = { base: base, alto: alto, barra: barra, reflejo: reflejo, frente: p.crestaFrente, medio: p.crestaMedio };
    cacheGradientesBarras = cache;
    return cache;
}

function rejillaDb(g, x0, x1, base, alto) {
    g.lineWidth = 1;
    g.font = FUENTE_ESPECTRO;
    for (let k = 0; k < LINEAS_DB_BARRAS.length; k++) {
        const y = Math.round(base - (1 + LINEAS_DB_BARRAS[k] / 48) * alto) + 0.5;
        g.strokeStyle = k === 0 ? 'rgba(255, 255, 255, 0.16)' : 'rgba(255, 255, 255, 0.07)';
        g.beginPath(); g.moveTo(x0, y); g.lineTo(x1, y); g.stroke();
        g.fillStyle = 'rgba(200, 210, 225, 0.55)';
        g.fillText(TEXTOS_DB_BARRAS[k], 4, y - 3);
    }
}

function etiquetasFrecuencia(g, x0, paso, ancho, y) {
    g.fillStyle = 'rgba(200, 210, 225, 0.7)';
    g.font = FUENTE_ESPECTRO;
    g.textAlign = 'center';
    // En pantallas estrechas se salta la etiqueta que pisaría a la anterior.
    let finAnterior = -1e9;
    for (let k = 0; k < ETIQUETAS_BARRAS.length; k++) {
        const texto = ETIQUETAS_BARRAS[k][1];
        const x = x0 + ETIQUETAS_BARRAS[k][0] * paso + ancho / 2;
        const mitad = texto.length * 3.2;
        if (x - mitad < finAnterior + 4) continue;
        finAnterior = x + mitad;
        g.fillText(texto, x, y);
    }
    g.textAlign = 'left';
}

function dibujarBarras(c) {
    const g = c.g, w = c.ancho, h = c.alto, dt = c.dt;
    const B = barrasRta;
    B.previa.set(B.altura);
    for (let i = 0; i < 31; i++) {
        const objetivo = nivelBanda(c, i);
        const hh = B.previa[i];
        const izq = i > 0 ? B.previa[i - 1] : hh, der = i < 30 ? B.previa[i + 1] : hh;
        const error = objetivo - hh;
        let acel = 180 * error - 14 * B.vel[i] + 22 * (izq + der - 2 * hh);
        if (error > 0.04) {
            acel += 110 * error;
            B.destello[i] = Math.min(1, B.destello[i] + 3.6 * error);
        }
        B.destello[i] = Math.max(0, B.destello[i] - 4.2 * dt);
        B.vel[i] += acel * dt;
        let a = hh + B.vel[i] * dt;
        // Topes; y una barra que casi llegó al reposo se queda en 0 (sin colas de números ínfimos).
        if (a < 0 || (objetivo === 0 && a < 1e-5 && Math.abs(B.vel[i]) < 1e-3)) { a = 0; B.vel[i] = 0; }
        else if (a > 1) { a = 1; B.vel[i] = 0; }
        B.altura[i] = a;
        // Casquete: sube con la barra, retiene 0,45 s y cae acelerando.
        if (a >= B.pico[i]) { B.pico[i] = a; B.retencion[i] = 0.45; B.caida[i] = 0; }
        else if (B.retencion[i] > 0) B.retencion[i] -= dt;
        else { B.caida[i] += 0.375 * dt; B.pico[i] = Math.max(a, B.pico[i] - B.caida[i] * dt); }
    }
    const x0 = 36, x1 = w - 36, base = 0.76 * h, alto = 0.62 * h;
    const paso = (x1 - x0) / 31, ancho = Math.max(2, paso * 0.72);
    rejillaDb(g, x0, x1, base, alto);
    const cache = gradientesBarras(c, base, alto);
    g.fillStyle = cache.barra;
    for (let i = 0; i < 31; i++) {
        const hb = B.altura[i] * alto;
        if (hb > 0.5) g.fillRect(x0 + i * paso, base - hb, ancho, hb);
    }
    // Destellos y casquetes.
    g.fillStyle = cache.frente;
    for (let i = 0; i < 31; i++) {
        if (B.destello[i] > 0.01) {
            g.globalAlpha = 0.6 * B.destello[i];
            const hb = B.altura[i] * alto;
            g.fillRect(x0 + i * paso - 2, base - hb - 4, ancho + 4, 6);
        }
    }
    g.globalAlpha = 0.9;
    g.fillStyle = '#FFFFFF';
    for (let i = 0; i < 31; i++) {
        if (B.pico[i] > 0.003) g.fillRect(x0 + i * paso, base - B.pico[i] * alto - 3, ancho, 2);
    }
    // Reflejo en el agua: 28 % de alto, ondulando de lado.
    g.globalAlpha = 0.28;
    g.fillStyle = cache.reflejo;
    const altoReflejo = 0.28 / 0.62;
    for (let i = 0; i < 31; i++) {
        const hb = B.altura[i] * alto * altoReflejo;
        if (hb <= 0.5) continue;
        const onda = 2.5 * Math.sin(faseGlobal * 3 + i * 0.6);
        g.fillRect(x0 + i * paso + onda, base + 2, ancho, hb);
    }
    g.globalAlpha = 1;
    g.fillStyle = 'rgba(255, 255, 255, 0.18)';
    g.fillRect(x0, base, x1 - x0, 1);
    etiquetasFrecuencia(g, x0, paso, ancho, Math.min(h - 4, base + 0.28 * h * 0.6 + 14));
}

// --- Doble balística ---
function dibujarDobleBalistica(c) {
    const g = c.g, w = c.ancho, h = c.alto, dt = c.dt;
    const D = balistica;
    for (let i = 0; i < 31; i++) {
        const v = nivelBanda(c, i);
        D.barra[i] = v >= D.barra[i] ? v : Math.max(v, D.barra[i] - 2.2 * dt);
        if (D.barra[i] >= D.pico[i]) { D.pico[i] = D.barra[i]; D.retencion[i] = 0.40; }
        else if (D.retencion[i] > 0) D.retencion[i] -= dt;
        else D.pico[i] = Math.max(D.barra[i], D.pico[i] - 1.2 * dt);
    }
    const x0 = 36, x1 = w - 36, base = 0.80 * h, alto = 0.66 * h;
    const paso = (x1 - x0) / 31, ancho = Math.max(2, paso * 0.74);
    rejillaDb(g, x0, x1, base, alto);
    const verde = base - 0.70 * alto, ambar = base - 0.88 * alto;
    for (let i = 0; i < 31; i++) {
        const x = x0 + i * paso;
        const tope = base - 0.75 * D.barra[i] * alto;
        if (tope < base) {
            g.fillStyle = '#00E676';
            g.fillRect(x, Math.max(tope, verde), ancho, base - Math.max(tope, verde));
            if (tope < verde) {
                g.fillStyle = '#FFB300';
                g.fillRect(x, Math.max(tope, ambar), ancho, verde - Math.max(tope, ambar));
            }
            if (tope < ambar) {
                g.fillStyle = '#FF1744';
                g.fillRect(x, tope, ancho, ambar - tope);
            }
        }
        if (D.pico[i] > 0.003) {
            g.fillStyle = '#FFFFFF';
            g.fillRect(x, base - D.pico[i] * alto - 3, ancho, 3);
        }
    }
    etiquetasFrecuencia(g, x0, paso, ancho, base + 16);
    g.font = FUENTE_ESPECTRO;
    g.fillStyle = 'rgba(220, 230, 240, 0.75)';
    g.fillText('BALÍSTICA DOBLE • BARRA: PROMEDIO (CAÍDA 2.2/s) • SEGMENTO BLANCO: PICO (RETIENE 0.40 s, CAÍDA 1.2/s)', x0, base + 36);
}

// --- Vórtex ---
var PROFUNDIDAD_VORTEX = 1150, FOV_VORTEX = 480;
var vortex = { estrellas: new Float32Array(75 * 3), anillos: new Float32Array(16), listo: false };

function azarEstrella(k) {
    const a = Math.random() * Math.PI * 2, r = 60 + Math.random() * 620;
    vortex.estrellas[3 * k] = Math.cos(a) * r;
    vortex.estrellas[3 * k + 1] = Math.sin(a) * r;
}

function prepararVortex() {
    for (let k = 0; k < 75; k++) {
        azarEstrella(k);
        vortex.estrellas[3 * k + 2] = 1 + Math.random() * PROFUNDIDAD_VORTEX;
    }
    for (let i = 0; i < 16; i++) vortex.anillos[i] = 80 + i * 68.75;
    vortex.listo = true;
}

function dibujarVortex(c) {
    if (!vortex.listo) prepararVortex();
    const g = c.g, w = c.ancho, h = c.alto;
    const vel = c.vivo ? 8 + 22 * c.graves : 3;
    const cx = w / 2 + camaraVisual.yaw * 160, cy = h / 2 + camaraVisual.pitch * 160 - 40;
    const giro = camaraVisual.yaw * 0.5 + faseGlobal * 0.05;
    const cs = Math.cos(giro), sn = Math.sin(giro);
    const p = c.paletaCascada || PALETAS_CASCADA['vino-tinto'];
    // Anillos de catorce lados.
    g.lineWidth = 1.5;
    for (let i = 0; i < 16; i++) {
        let z = vortex.anillos[i] - vel;
        if (z < 20) z += PROFUNDIDAD_VORTEX;
        vortex.anillos[i] = z;
        const radio = 260 * (1 + 0.35 * c.graves);
        const escala = FOV_VORTEX / z;
        g.globalAlpha = Math.min(1, 1.2 - z / PROFUNDIDAD_VORTEX);
        g.strokeStyle = i % 2 === 0 ? p.crestaMedio : p.crestaFondo;
        g.beginPath();
        for (let k = 0; k <= 14; k++) {
            const a = k / 14 * Math.PI * 2 + faseGlobal * 0.3;
            const rr = radio * (1 + 0.12 * c.medios * Math.sin(6 * a + faseGlobal * 4));
            const x = Math.cos(a) * rr, y = Math.sin(a) * rr;
            const px = cx + (x * cs - y * sn) * escala, py = cy + (x * sn + y * cs) * escala;
            if (k === 0) g.moveTo(px, py); else g.lineTo(px, py);
        }
        g.stroke();
    }
    // Estelas de estrellas.
    g.strokeStyle = p.crestaFrente;
    for (let k = 0; k < 75; k++) {
        const x = vortex.estrellas[3 * k], y = vortex.estrellas[3 * k + 1];
        let z = vortex.estrellas[3 * k + 2] - vel;
        if (z < 2) { azarEstrella(k); z = PROFUNDIDAD_VORTEX; }
        vortex.estrellas[3 * k + 2] = z;
        const rx = x * cs - y * sn, ry = x * sn + y * cs;
        const e0 = FOV_VORTEX / z, e1 = FOV_VORTEX / (z + vel * 3);
        g.globalAlpha = Math.min(1, 1.1 - z / PROFUNDIDAD_VORTEX);
        g.lineWidth = Math.max(0.6, 2.2 - z / 600);
        g.beginPath();
        g.moveTo(cx + rx * e1, cy + ry * e1);
        g.lineTo(cx + rx * e0, cy + ry * e0);
        g.stroke();
    }
    g.globalAlpha = 1;
}

// --- Esfera geodésica ---
var FOV_ESFERA = 520, DISTANCIA_ESFERA = 460;
var _proyeccion = new Float64Array(3);

// La cámara de la esfera en este cuadro: cos y sen del giro y de la inclinación, y el centro.
var _camaraEsfera = new Float64Array(6);

// Gira (x, y, z) con la cámara y lo proyecta en _proyeccion [x, y, profundidad].
function proyectarEsfera(x, y, z) {
    const cam = _camaraEsfera;
    const x1 = x * cam[0] + z * cam[1], z1 = -x * cam[1] + z * cam[0];
    const y2 = y * cam[2] - z1 * cam[3], z2 = y * cam[3] + z1 * cam[2];
    const e = FOV_ESFERA / (z2 + DISTANCIA_ESFERA);
    _proyeccion[0] = cam[4] + x1 * e;
    _proyeccion[1] = cam[5] + y2 * e;
    _proyeccion[2] = z2;
}

// Un paralelo (latitud fija `fijo`, vuelta completa) o un meridiano (longitud fija, de polo a
// polo) en `pasos` tramos, con el radio ondulado: amplitud `amp`, `k` ondas, velocidad `vel`.
function trazoEsfera(g, paralelo, fijo, pasos, radio, amp, k, vel) {
    g.beginPath();
    for (let i = 0; i <= pasos; i++) {
        const libre = paralelo ? i / pasos * Math.PI * 2 : -Math.PI / 2 + i / pasos * Math.PI;
        const phi = paralelo ? fijo : libre, th = paralelo ? libre : fijo;
        const r = radio * (1 + amp * Math.sin(k * libre + faseGlobal * vel));
        proyectarEsfera(r * Math.cos(phi) * Math.cos(th), r * Math.sin(phi), r * Math.cos(phi) * Math.sin(th));
        if (i === 0) g.moveTo(_proyeccion[0], _proyeccion[1]); else g.lineTo(_proyeccion[0], _proyeccion[1]);
    }
    g.stroke();
}

function dibujarEsfera(c) {
    const g = c.g, w = c.ancho, h = c.alto;
    const radio = 0.25 * Math.min(w, h) * (1 + 0.5 * c.graves);
    const yaw = camaraVisual.yaw + faseGlobal * 0.35, pitch = camaraVisual.pitch;
    const cam = _camaraEsfera;
    cam[0] = Math.cos(yaw); cam[1] = Math.sin(yaw); cam[2] = Math.cos(pitch); cam[3] = Math.sin(pitch);
    cam[4] = w / 2; cam[5] = h / 2;
    const p = c.paletaCascada || PALETAS_CASCADA['vino-tinto'];
    g.lineWidth = 1.2;
    // Latitudes: ondulan con los medios.
    g.strokeStyle = p.crestaMedio;
    g.globalAlpha = 0.85;
    for (let la = 1; la < 10; la++) trazoEsfera(g, true, -Math.PI / 2 + la * Math.PI / 10, 32, radio, 0.08 * c.medios, 8, 3);
    // Longitudes: ondulan con los agudos.
    g.strokeStyle = p.crestaFrente;
    g.globalAlpha = 0.6;
    for (let lo = 0; lo < 12; lo++) trazoEsfera(g, false, lo / 12 * Math.PI * 2, 24, radio, 0.10 * c.agudos, 6, 5);
    // Anillos alrededor: ondulan con el pico izquierdo.
    g.strokeStyle = p.spark;
    g.globalAlpha = 0.7;
    const picoL = c.vivo ? Math.min(1, suavizadoPicoL) : 0;
    for (let a = 0; a < 2; a++) {
        const ra = radio * (1.45 + 0.25 * a);
        g.beginPath();
        for (let k = 0; k <= 48; k++) {
            const th = k / 48 * Math.PI * 2;
            const r = ra * (1 + 0.06 * picoL * Math.sin(10 * th - faseGlobal * 6 + a));
            proyectarEsfera(r * Math.cos(th), 0.12 * ra * Math.sin(th) * (a === 0 ? 1 : -1), r * Math.sin(th));
            if (k === 0) g.moveTo(_proyeccion[0], _proyeccion[1]); else g.lineTo(_proyeccion[0], _proyeccion[1]);
        }
        g.stroke();
    }
    g.globalAlpha = 1;
}

// --- Cascada ---
var CORTES_CASCADA = 32, BINS_CASCADA = 32;
var cascada = { historia: new Float32Array(CORTES_CASCADA * BINS_CASCADA), fondo: null, w: 0, h: 0, horizonte: 0, paleta: null };

function nuevoCorteCascada(c) {
    const H = cascada.historia;
    H.copyWithin(BINS_CASCADA, 0, (CORTES_CASCADA - 1) * BINS_CASCADA);
    const t = faseGlobal;
    for (let j = 0; j < BINS_CASCADA; j++) {
        const x = j * 30 / (BINS_CASCADA - 1);
        const i = Math.min(29, Math.floor(x));
        const f = x - i;
        const v = nivelBanda(c, i) * (1 - f) + nivelBanda(c, i + 1) * f;
        let s;
        if (j <= 7) s = 1.35 * v + 0.45 * c.graves;
        else if (j >= 21) s = 1.45 * v + 0.25 * (c.vivo ? c.picoL : 0);
        else s = 1.30 * v;
        const ondulacion = 0.07 + 0.05 * Math.sin(t * 0.6 + j * 0.45) * Math.sin(t * 0.23 + j * 0.17);
        if (!c.vivo || s < ondulacion) s = ondulacion;
        H[j] = Math.min(1, Math.max(0.06, s));
    }
}

function fondoCascada(c, w, h, horizonte) {
    const p = c.paletaCascada || PALETAS_CASCADA['vino-tinto'];
    if (cascada.fondo && cascada.w === w && cascada.h === h && cascada.horizonte === horizonte && cascada.paleta === p) {
        return cascada.fondo;
    }
    const lienzo = cascada.fondo || document.createElement('canvas');
    lienzo.width = w;
    lienzo.height = h;
    const g = lienzo.getContext('2d');
    const cielo = g.createLinearGradient(0, 0, 0, h);
    cielo.addColorStop(0, p.cieloTop);
    cielo.addColorStop(1, p.cieloBot);
    g.fillStyle = cielo;
    g.fillRect(0, 0, w, h);
    const sol = g.createRadialGradient(w / 2, horizonte, 4, w / 2, horizonte, w * 0.35);
    sol.addColorStop(0, p.solAura);
    sol.addColorStop(1, 'rgba(0, 0, 0, 0)');
    g.fillStyle = sol;
    g.fillRect(0, 0, w, h);
    g.strokeStyle = p.sueloGrid;
    g.lineWidth = 1;
    g.beginPath();
    for (let k = -12; k <= 12; k++) { g.moveTo(w / 2 + k * 8, horizonte); g.lineTo(w / 2 + k * w / 10, h); }
    for (let k = 1; k <= 10; k++) { const y = horizonte + (h - horizonte) * Math.pow(k / 10, 2); g.moveTo(0, y); g.lineTo(w, y); }
    g.stroke();
    g.strokeStyle = p.sueloHoriz;
    g.beginPath(); g.moveTo(0, horizonte + 0.5); g.lineTo(w, horizonte + 0.5); g.stroke();
    cascada.fondo = lienzo;
    cascada.w = w;
    cascada.h = h;
    cascada.horizonte = horizonte;
    cascada.paleta = p;
    return lienzo;
}

function dibujarCascada(c) {
    const g = c.g, w = c.ancho, h = c.alto;
    nuevoCorteCascada(c);
    const p = c.paletaCascada || PALETAS_CASCADA['vino-tinto'];
    const horizonte = Math.round(h * (0.30 - 0.12 * Math.max(-1, Math.min(1, camaraVisual.pitch - 0.25))));
    g.drawImage(fondoCascada(c, w, h, horizonte), 0, 0);
    const desvio = camaraVisual.yaw * 120;
    const H = cascada.historia;
    // Del corte más lejano al más cercano.
    for (let s = CORTES_CASCADA - 1; s >= 0; s--) {
        const prof = s / (CORTES_CASCADA - 1);              // 0 delante, 1 al fondo
        const persp = 1 / (1 + 2.4 * prof);
        const baseY = horizonte + (h * 0.92 - horizonte) * persp;
        const anchoCorte = w * 0.9 * persp;
        const x0 = w / 2 - anchoCorte / 2 + desvio * (1 - persp);
        const altoMax = h * 0.42 * persp;
        g.beginPath();
        g.moveTo(x0, baseY);
        for (let j = 0; j < BINS_CASCADA; j++) {
            g.lineTo(x0 + anchoCorte * j / (BINS_CASCADA - 1), baseY - H[s * BINS_CASCADA + j] * altoMax);
        }
        g.lineTo(x0 + anchoCorte, baseY);
        g.closePath();
        const frente = s < 4;
        g.globalAlpha = frente ? 0.55 : 0.25 + 0.45 * persp;
        g.fillStyle = frente ? p.fillFrenteMid : p.fillFondoTop;
        g.fill();
        g.globalAlpha = frente ? 1 : 0.35 + 0.6 * persp;
        g.strokeStyle = s === 0 ? p.crestaFrente : (prof < 0.5 ? p.crestaMedio : p.crestaFondo);
        g.lineWidth = s === 0 ? 2 : 1;
        g.stroke();
    }
    g.globalAlpha = 1;
}

registrarEstiloVisual('bars', dibujarBarras);
registrarEstiloVisual('rta_doble_balistica', dibujarDobleBalistica);
registrarEstiloVisual('tunnel', dibujarVortex);
registrarEstiloVisual('sphere', dibujarEsfera);
registrarEstiloVisual('waterfall', dibujarCascada);
