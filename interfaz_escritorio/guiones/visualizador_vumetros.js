// Vúmetros analógicos del visor: el valvular ámbar (con su esfera dibujada una
// vez al arrancar), el azul de vatios, el de cinta marfil, el coaxial grafito y
// el champán. Las agujas son las de `agujasVu` (fracción 0 = −20 dB, 1 = +3 dB).
// Las esferas se dibujan una vez por tamaño en un lienzo aparte.

var MARCAS_AZUL = [[-20, '.01', 0], [-10, '.1', 0.32], [-7, '.5', 0.46], [-5, '2', 0.58], [-3, '10', 0.70],
    [0, '50', 0.84], [1, '100', 0.90], [2, '150', 0.95], [3, '250W', 1.00]];
var MARCAS_CINTA = [[-20, 0], [-10, 0.30], [-7, 0.44], [-5, 0.56], [-3, 0.68], [-1, 0.76], [0, 0.82], [1, 0.88],
    [2, 0.94], [3, 1.0]];
var FUENTE_VU = '"JetBrains Mono", monospace';

function textoDb(db) { return db > 0 ? '+' + db : String(db); }

// Caché de esferas: una por estilo y tamaño.
var _esferasVu = Object.create(null);
function esferaVu(clave, w, h, dibujar) {
    let e = _esferasVu[clave];
    if (e && e.w === w && e.h === h) return e.lienzo;
    const lienzo = (e && e.lienzo) || document.createElement('canvas');
    lienzo.width = Math.max(1, Math.ceil(w));
    lienzo.height = Math.max(1, Math.ceil(h));
    const g = lienzo.getContext('2d');
    g.clearRect(0, 0, lienzo.width, lienzo.height);
    dibujar(g, lienzo.width, lienzo.height);
    _esferasVu[clave] = { w: w, h: h, lienzo: lienzo };
    return lienzo;
}

// --- Estilos de dos medidores (azul, cinta, champán) ---
var ESTILOS_PAR_VU = {
    vu_azul_vatios: {
        fondo0: '#0B2A5B', fondo1: '#1565C0', brillo: 'rgba(120, 200, 255, 0.55)', marco: '#0A1020',
        tinta: '#E3F2FD', tintaSuave: 'rgba(227, 242, 253, 0.7)', rojo: '#FF5252', aguja: '#FF1744', rojoDesde: 0.84,
        titulo: 'dB • WATTS', marcas: 'azul'
    },
    vu_cinta_marfil: {
        fondo0: '#F3EBD3', fondo1: '#E6D9B5', brillo: 'rgba(255, 250, 230, 0.35)', marco: '#2A2620',
        tinta: '#1A1A1A', tintaSuave: 'rgba(26, 26, 26, 0.65)', rojo: '#C62828', aguja: '#111111', rojoDesde: 0.82,
        titulo: 'VU', marcas: 'cinta', pie: 'VU TAPE SATURATION ZONE (+3dB MAX)'
    },
    vu_champan: {
        fondo0: '#2B2112', fondo1: '#4A3A1E', brillo: 'rgba(255, 215, 128, 0.25)', marco: '#120D06',
        tinta: '#F1D38A', tintaSuave: 'rgba(241, 211, 138, 0.65)', rojo: '#E57373', aguja: '#FFD54F', rojoDesde: 0.82,
        titulo: 'VU • CHAMPAGNE', marcas: 'cinta'
    }
};
var ARCO_PAR_INICIO = -0.72 * Math.PI, ARCO_PAR_FIN = -0.28 * Math.PI;

function geometriaPar(w, h) {
    let mh = Math.min(380, 0.78 * h);
    let mw = mh * 540 / 380;
    if (2 * mw + 24 > 0.96 * w) { mw = (0.96 * w - 24) / 2; mh = mw * 380 / 540; }
    return { mw: mw, mh: mh, radio: 0.78 * mh, pivX: mw / 2, pivY: mh * 1.02 };
}

function dibujarEsferaPar(g, w, h, e, canal) {
    const mw = w, mh = h, radio = 0.78 * mh, px = mw / 2, py = mh * 1.02;
    g.fillStyle = e.marco;
    g.fillRect(0, 0, mw, mh);
    const fondo = g.createLinearGradient(0, 0, 0, mh);
    fondo.addColorStop(0, e.fondo1);
    fondo.addColorStop(1, e.fondo0);
    g.fillStyle = fondo;
    g.fillRect(8, 8, mw - 16, mh - 16);
    const brillo = g.createRadialGradient(px, mh * 0.55, 10, px, mh * 0.55, mw * 0.6);
    brillo.addColorStop(0, e.brillo);
    brillo.addColorStop(1, 'rgba(0, 0, 0, 0)');
    g.fillStyle = brillo;
    g.fillRect(8, 8, mw - 16, mh - 16);
    // Arco de la escala y zona roja.
    const ang = (f) => ARCO_PAR_INICIO + f * (ARCO_PAR_FIN - ARCO_PAR_INICIO);
    g.lineWidth = 2;
    g.strokeStyle = e.tinta;
    g.beginPath(); g.arc(px, py, radio, ang(0), ang(e.rojoDesde)); g.stroke();
    g.lineWidth = 6;
    g.strokeStyle = e.rojo;
    g.beginPath(); g.arc(px, py, radio + 2, ang(e.rojoDesde), ang(1)); g.stroke();
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    const tam = Math.max(9, Math.round(mh * 0.045));
    g.font = '700 ' + tam + 'px ' + FUENTE_VU;
    const marca = (f, texto, abajo, rojo) => {
        const a = ang(f);
        const cs = Math.cos(a), sn = Math.sin(a);
        g.strokeStyle = rojo ? e.rojo : e.tinta;
        g.lineWidth = 2;
        g.beginPath();
        g.moveTo(px + cs * (radio - 8), py + sn * (radio - 8));
        g.lineTo(px + cs * (radio + 10), py + sn * (radio + 10));
        g.stroke();
        g.fillStyle = rojo ? e.rojo : (abajo ? e.tintaSuave : e.tinta);
        const rt = abajo ? radio - 24 : radio + 26;
        g.fillText(texto, px + cs * rt, py + sn * rt);
    };
    if (e.marcas === 'azul') {
        MARCAS_AZUL.forEach(([db, vatios, f]) => {
            marca(f, textoDb(db), false, f >= e.rojoDesde);
            marca(f, vatios, true, f >= e.rojoDesde);
        });
    } else {
        MARCAS_CINTA.forEach(([db, f]) => marca(f, textoDb(db), false, f >= e.rojoDesde));
    }
    g.fillStyle = e.tinta;
    g.font = '800 ' + Math.round(tam * 1.6) + 'px ' + FUENTE_VU;
    g.fillText(e.titulo, px, mh * 0.62);
    g.font = '600 ' + Math.round(tam * 0.9) + 'px ' + FUENTE_VU;
    g.fillStyle = e.tintaSuave;
    g.fillText(canal === 0 ? 'LEFT' : 'RIGHT', px, mh * 0.74);
    if (e.pie) g.fillText(e.pie, px, mh * 0.84);
    g.textAlign = 'left';
    g.textBaseline = 'alphabetic';
}

function dibujarAgujaPar(g, x, y, radio, f, color) {
    const a = ARCO_PAR_INICIO + Math.min(1.08, Math.max(0, f)) * (ARCO_PAR_FIN - ARCO_PAR_INICIO);
    g.strokeStyle = color;
    g.lineWidth = 2.4;
    g.lineCap = 'round';
    g.beginPath();
    g.moveTo(x, y);
    g.lineTo(x + Math.cos(a) * (radio + 6), y + Math.sin(a) * (radio + 6));
    g.stroke();
}

// Quien dibuja cada esfera (hechos una vez, no en cada cuadro).
var DIBUJANTES_ESFERA_PAR = {};
var NOMBRES_ESFERA_PAR = {};
Object.keys(ESTILOS_PAR_VU).forEach((clave) => {
    NOMBRES_ESFERA_PAR[clave] = [clave + '0', clave + '1'];
    for (let canal = 0; canal < 2; canal++) {
        DIBUJANTES_ESFERA_PAR[clave + canal] = (g, w, h) => dibujarEsferaPar(g, w, h, ESTILOS_PAR_VU[clave], canal);
    }
});

function dibujarParVu(c, clave) {
    const g = c.g, w = c.ancho, h = c.alto;
    const e = ESTILOS_PAR_VU[clave];
    const geo = geometriaPar(w, h);
    const x0 = (w - (2 * geo.mw + 24)) / 2, y0 = (h - geo.mh) / 2;
    for (let canal = 0; canal < 2; canal++) {
        const nombre = NOMBRES_ESFERA_PAR[clave][canal];
        const esfera = esferaVu(nombre, geo.mw, geo.mh, DIBUJANTES_ESFERA_PAR[nombre]);
        const x = x0 + canal * (geo.mw + 24);
        g.drawImage(esfera, x, y0);
        g.save();
        g.beginPath();
        g.rect(x + 8, y0 + 8, geo.mw - 16, geo.mh - 16);
        g.clip();
        dibujarAgujaPar(g, x + geo.pivX, y0 + geo.pivY, geo.radio, agujasVu[2 * canal], e.aguja);
        g.restore();
    }
}

// --- Coaxial grafito ---
function dibujarEsferaCoaxial(g, lado) {
    const cx = lado / 2, cy = lado / 2, r = lado / 2 - 4;
    const fondo = g.createRadialGradient(cx, cy - r * 0.3, r * 0.1, cx, cy, r);
    fondo.addColorStop(0, '#3A3D44');
    fondo.addColorStop(1, '#15161A');
    g.fillStyle = fondo;
    g.beginPath(); g.arc(cx, cy, r, 0, Math.PI * 2); g.fill();
    g.lineWidth = 3;
    g.strokeStyle = '#8A8F99';
    g.stroke();
    const inicio = 0.75 * Math.PI, barrido = 1.5 * Math.PI;
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.font = '700 ' + Math.max(9, Math.round(r * 0.08)) + 'px ' + FUENTE_VU;
    for (let i = 0; i <= 16; i++) {
        const a = inicio + barrido * i / 16;
        const largo = i % 4 === 0;
        const rojo = i >= 13;
        g.strokeStyle = rojo ? '#FF3D3D' : '#E0E0E0';
        g.lineWidth = largo ? 3 : 1.5;
        const r0 = r * (largo ? 0.72 : 0.78), r1 = r * 0.86;
        g.beginPath();
        g.moveTo(cx + Math.cos(a) * r0, cy + Math.sin(a) * r0);
        g.lineTo(cx + Math.cos(a) * r1, cy + Math.sin(a) * r1);
        g.stroke();
        if (largo) {
            g.fillStyle = rojo ? '#FF3D3D' : '#CFD8DC';
            const db = Math.round(-20 + 23 * i / 16);
            g.fillText(textoDb(db), cx + Math.cos(a) * r * 0.6, cy + Math.sin(a) * r * 0.6);
        }
    }
    g.fillStyle = '#9EA7B3';
    g.fillText('COAXIAL VU • L / R', cx, cy + r * 0.28);
    g.textAlign = 'left';
    g.textBaseline = 'alphabetic';
}

function dibujarCoaxial(c) {
    const g = c.g, w = c.ancho, h = c.alto;
    const r = 0.36 * Math.min(w, h);
    const lado = 2 * r + 8;
    const esfera = esferaVu('coaxial', lado, lado, dibujarEsferaCoaxial);
    const cx = w / 2, cy = h / 2;
    g.drawImage(esfera, cx - lado / 2, cy - lado / 2);
    for (let i = 0; i < 2; i++) {
        const f = Math.min(1.05, 0.88 * agujasVu[2 * i]);
        const a = 0.75 * Math.PI + 1.5 * Math.PI * f;
        const largo = r * (i === 0 ? 0.82 : 0.74);
        g.strokeStyle = i === 0 ? '#FF1A53' : '#00E5FF';
        g.lineWidth = 3;
        g.lineCap = 'round';
        g.beginPath();
        g.moveTo(cx, cy);
        g.lineTo(cx + Math.cos(a) * largo, cy + Math.sin(a) * largo);
        g.stroke();
    }
    g.fillStyle = '#2B2E35';
    g.beginPath(); g.arc(cx, cy, r * 0.06, 0, Math.PI * 2); g.fill();
    g.strokeStyle = '#B0BEC5';
    g.lineWidth = 1.5;
    g.stroke();
}

// --- Valvular ámbar: la esfera de 703 × 576 con su ventana y su pivote ---
var ESFERA_AMBAR = { ancho: 703, alto: 576, x0: 185, y0: 114, x1: 503, y1: 273, pivX: 345, pivY: 286, aguja: 165 };
var ANG_AMBAR_INICIO = -140 * Math.PI / 180, ANG_AMBAR_FIN = -38.5 * Math.PI / 180;

function tornillo(g, x, y) {
    const t = g.createRadialGradient(x - 3, y - 3, 1, x, y, 11);
    t.addColorStop(0, '#D8C8A0');
    t.addColorStop(1, '#4A3C22');
    g.fillStyle = t;
    g.beginPath(); g.arc(x, y, 11, 0, Math.PI * 2); g.fill();
    g.strokeStyle = '#2A2114';
    g.lineWidth = 2.5;
    g.beginPath(); g.moveTo(x - 7, y - 2); g.lineTo(x + 7, y + 2); g.stroke();
}

function dibujarEsferaAmbar(g) {
    const E = ESFERA_AMBAR;
    // Placa de baquelita.
    const placa = g.createLinearGradient(0, 0, 0, E.alto);
    placa.addColorStop(0, '#2C2118');
    placa.addColorStop(1, '#120C08');
    g.fillStyle = placa;
    g.beginPath();
    g.moveTo(40, 0); g.lineTo(E.ancho - 40, 0); g.quadraticCurveTo(E.ancho, 0, E.ancho, 40);
    g.lineTo(E.ancho, E.alto - 40); g.quadraticCurveTo(E.ancho, E.alto, E.ancho - 40, E.alto);
    g.lineTo(40, E.alto); g.quadraticCurveTo(0, E.alto, 0, E.alto - 40);
    g.lineTo(0, 40); g.quadraticCurveTo(0, 0, 40, 0);
    g.fill();
    g.strokeStyle = '#6B5634';
    g.lineWidth = 4;
    g.stroke();
    tornillo(g, 44, 44); tornillo(g, E.ancho - 44, 44); tornillo(g, 44, E.alto - 44); tornillo(g, E.ancho - 44, E.alto - 44);
    // Bisel y ventana del dial.
    g.fillStyle = '#0A0705';
    g.fillRect(E.x0 - 14, E.y0 - 14, E.x1 - E.x0 + 28, E.y1 - E.y0 + 28);
    g.strokeStyle = '#B08D4A';
    g.lineWidth = 3;
    g.strokeRect(E.x0 - 8, E.y0 - 8, E.x1 - E.x0 + 16, E.y1 - E.y0 + 16);
    const papel = g.createLinearGradient(0, E.y0, 0, E.y1);
    papel.addColorStop(0, '#F4E2B8');
    papel.addColorStop(1, '#D9BF86');
    g.fillStyle = papel;
    g.fillRect(E.x0, E.y0, E.x1 - E.x0, E.y1 - E.y0);
    // Escala sobre el arco del pivote.
    g.save();
    g.beginPath(); g.rect(E.x0, E.y0, E.x1 - E.x0, E.y1 - E.y0); g.clip();
    const radio = 138;
    const ang = (f) => ANG_AMBAR_INICIO + f * (ANG_AMBAR_FIN - ANG_AMBAR_INICIO);
    g.strokeStyle = '#2A1D10';
    g.lineWidth = 2;
    g.beginPath(); g.arc(E.pivX, E.pivY, radio, ang(0), ang(0.82)); g.stroke();
    g.strokeStyle = '#B71C1C';
    g.lineWidth = 7;
    g.beginPath(); g.arc(E.pivX, E.pivY, radio + 3, ang(0.82), ang(1)); g.stroke();
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.font = '700 15px ' + FUENTE_VU;
    MARCAS_CINTA.forEach(([db, f]) => {
        const a = ang(f), cs = Math.cos(a), sn = Math.sin(a);
        const rojo = f >= 0.82;
        g.strokeStyle = rojo ? '#B71C1C' : '#2A1D10';
        g.lineWidth = 2;
        g.beginPath();
        g.moveTo(E.pivX + cs * (radio - 10), E.pivY + sn * (radio - 10));
        g.lineTo(E.pivX + cs * (radio + 12), E.pivY + sn * (radio + 12));
        g.stroke();
        g.fillStyle = rojo ? '#B71C1C' : '#2A1D10';
        g.fillText(textoDb(db), E.pivX + cs * (radio + 28), E.pivY + sn * (radio + 28));
    });
    for (let i = 0; i <= 46; i++) {
        const a = ang(i / 46), cs = Math.cos(a), sn = Math.sin(a);
        g.strokeStyle = i / 46 >= 0.82 ? '#B71C1C' : 'rgba(42, 29, 16, 0.7)';
        g.lineWidth = 1;
        g.beginPath();
        g.moveTo(E.pivX + cs * (radio - 4), E.pivY + sn * (radio - 4));
        g.lineTo(E.pivX + cs * radio, E.pivY + sn * radio);
        g.stroke();
    }
    g.fillStyle = '#2A1D10';
    g.font = '800 34px Georgia, serif';
    g.fillText('VU', E.pivX, E.y0 + 118);
    g.font = 'italic 12px Georgia, serif';
    g.fillText('Baja Tensión • Foco Ámbar', E.pivX, E.y0 + 146);
    g.restore();
    // Rótulos de la placa.
    g.textAlign = 'center';
    g.fillStyle = '#C9A45C';
    g.font = '700 22px Georgia, serif';
    g.fillText('DO ZEVOVAV', E.ancho / 2, 368);
    g.font = '600 13px ' + FUENTE_VU;
    g.fillStyle = '#8C7346';
    g.fillText('PRECISION VOLUME UNIT METER • IEC 60268-17', E.ancho / 2, 398);
    g.fillText('L ● RUBÍ        R ● ORO', E.ancho / 2, 430);
    // Tapa del pivote (bajo la ventana).
    g.fillStyle = '#1B140C';
    g.beginPath(); g.arc(E.pivX, E.pivY + 4, 20, Math.PI, 2 * Math.PI); g.fill();
    g.textAlign = 'left';
    g.textBaseline = 'alphabetic';
}

// Lámpara: deriva lenta, bajones de vez en cuando y zumbido de 50 Hz, en 0,35 … 1,25.
function brilloLampara(t) {
    let f = 0.92 + 0.10 * Math.sin(0.7 * t) + 0.05 * Math.sin(1.9 * t + 1.1);
    const bajon = Math.sin(0.37 * t) * Math.sin(2.3 * t + 0.5);
    if (bajon > 0.85) f -= 0.45 * (bajon - 0.85) / 0.15;
    f += 0.035 * Math.sin(2 * Math.PI * 50 * t);
    return Math.min(1.25, Math.max(0.35, f));
}

function dibujarAgujaAmbar(g, px, py, largo, f, punta) {
    const a = ANG_AMBAR_INICIO + Math.min(1.15, Math.max(0, f)) * (ANG_AMBAR_FIN - ANG_AMBAR_INICIO);
    const cs = Math.cos(a), sn = Math.sin(a);
    g.strokeStyle = '#1A120A';
    g.lineWidth = 2.2;
    g.lineCap = 'round';
    g.beginPath();
    g.moveTo(px, py);
    g.lineTo(px + cs * largo * 0.82, py + sn * largo * 0.82);
    g.stroke();
    g.strokeStyle = punta;
    g.lineWidth = 2.6;
    g.beginPath();
    g.moveTo(px + cs * largo * 0.82, py + sn * largo * 0.82);
    g.lineTo(px + cs * largo, py + sn * largo);
    g.stroke();
}

function dibujarVuAmbar(c) {
    const g = c.g, w = c.ancho, h = c.alto, E = ESFERA_AMBAR;
    const esc = Math.min(0.88 * h / E.alto, 0.90 * w / E.ancho);
    const fw = E.ancho * esc, fh = E.alto * esc;
    const x0 = (w - fw) / 2, y0 = (h - fh) / 2;
    const esfera = esferaVu('ambar', E.ancho, E.alto, dibujarEsferaAmbar);
    g.drawImage(esfera, x0, y0, fw, fh);
    g.save();
    g.translate(x0, y0);
    g.scale(esc, esc);
    g.beginPath(); g.rect(E.x0, E.y0, E.x1 - E.x0, E.y1 - E.y0); g.clip();
    // Lámpara ámbar sobre el dial.
    const luz = brilloLampara(c.ahora / 1000);
    g.globalCompositeOperation = 'multiply';
    g.globalAlpha = Math.min(1, Math.max(0, 0.55 - 0.35 * luz));
    g.fillStyle = '#3A2410';
    g.fillRect(E.x0, E.y0, E.x1 - E.x0, E.y1 - E.y0);
    g.globalCompositeOperation = 'lighter';
    g.globalAlpha = Math.min(1, 0.22 * luz);
    g.fillStyle = '#FF9F1C';
    g.fillRect(E.x0, E.y0, E.x1 - E.x0, E.y1 - E.y0);
    g.globalCompositeOperation = 'source-over';
    g.globalAlpha = 1;
    dibujarAgujaAmbar(g, E.pivX, E.pivY, E.aguja, agujasVu[0], '#C2185B');
    dibujarAgujaAmbar(g, E.pivX, E.pivY, E.aguja, agujasVu[2], '#FFC107');
    // Reflejo del cristal, que tiembla con la energía de graves.
    const energia = c.vivo ? Math.min(1, 0.25 * (c.picoL + c.picoR)) : 0;
    const temblor = energia * 3 * Math.sin(c.ahora / 1000 * 37);
    g.globalAlpha = 0.10 + 0.05 * energia;
    g.fillStyle = '#FFFFFF';
    g.beginPath();
    g.moveTo(E.x0 + 30 + temblor, E.y0);
    g.lineTo(E.x0 + 110 + temblor, E.y0);
    g.lineTo(E.x0 + 40 + temblor, E.y1);
    g.lineTo(E.x0 - 40 + temblor, E.y1);
    g.fill();
    g.restore();
}

registrarEstiloVisual('vu_vintage_amber', dibujarVuAmbar);
Object.keys(ESTILOS_PAR_VU).forEach((clave) => registrarEstiloVisual(clave, (c) => dibujarParVu(c, clave)));
registrarEstiloVisual('vu_coaxial', dibujarCoaxial);
