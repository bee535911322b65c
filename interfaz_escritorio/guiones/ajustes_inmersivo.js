// Sonido 3D de los ajustes: las cinco tarjetas de modo espacial, la geometría
// del cancelador de diafonía, el atajo de teclado con su aviso flotante, el
// monitor polar del escenario y el chip del transductor de la barra superior.
// El modo viaja por "/api/inmersivo" (y por IPC cuando la ventana lo tiene);
// la telemetría devuelve el modo del motor.

var NOMBRES_MODO_INMERSIVO = [
    { nombre: 'Bypass Directo (Bit-Perfect 1:1)', icono: '🔊', chip: 'CAMPO LIBRE', color: '#4ADE80' },
    { nombre: 'BACCH 3D Parlantes (XTC 180°)', icono: '🌌', chip: 'PARLANTES / MONITORES', color: '#22D3EE' },
    { nombre: 'Auriculares 3D Holográfico', icono: '🎧', chip: 'WOODWORTH ANTI-IHL', color: '#F43F5E' },
    { nombre: 'Crossfeed Estudio Linkwitz', icono: '🎧', chip: 'REFERENCIA -4.5dB', color: '#A3E635' },
    { nombre: 'Inmersión Sala Sinfónica', icono: '🏛️', chip: 'SALA MAGNA 3D', color: '#F59E0B' }
];
var NOMBRES_POLAR_MODO = ['DIRECTO', 'BACCH 3D (180°)', 'HOLOGRÁFICO', 'LINKWITZ', 'SALA SINFÓNICA'];
var CLAVE_TECLA_INMERSIVA = 'tecla_inmersiva_ridazer';
var TECLAS_INMERSIVAS = ['KeyC', 'KeyE', 'KeyS', 'KeyH', 'F8', 'Digit3'];

var modoCrossfeedActual = 0;

function parametrosBacch() {
    const leer = (id, defecto) => {
        const v = parseFloat(elementoPorId(id)?.value);
        return isFinite(v) ? v : defecto;
    };
    return {
        angulo: leer('range-bacch-angulo', 30),
        distancia: leer('range-bacch-distancia', 1.5),
        gamma: leer('range-bacch-gamma', 6.0)
    };
}

function marcarTarjetaInmersiva(modo) {
    for (let i = 0; i < NOMBRES_MODO_INMERSIVO.length; i++) {
        elementoPorId('card-inm-' + i)?.classList.toggle('activo', i === modo);
    }
}

// Tras un cambio pedido por la página, la telemetría puede traer todavía el modo
// anterior (la orden aún no pasó por el ejecutor): durante este plazo manda la página.
var PLAZO_MODO_PROPIO_MS = 1500;
var _ultimoCambioModoInmersivoMs = 0;

function adoptarModoInmersivoDelMotor(modo) {
    if (Date.now() - _ultimoCambioModoInmersivoMs < PLAZO_MODO_PROPIO_MS) return;
    if (!(Number.isInteger(modo) && modo >= 0 && modo < 5) || modo === modoInmersivoActual) return;
    modoInmersivoActual = modo;
    marcarTarjetaInmersiva(modo);
}

function aplicarModoInmersivo(modoDado) {
    const modo = ((parseInt(modoDado, 10) || 0) % 5 + 5) % 5;
    modoInmersivoActual = modo;
    _ultimoCambioModoInmersivoMs = Date.now();
    marcarTarjetaInmersiva(modo);
    const p = parametrosBacch();
    const q = new URLSearchParams({ modo: String(modo), angulo: String(p.angulo), distancia: String(p.distancia), gamma: String(p.gamma) });
    fetch(API_BASE + '/api/inmersivo?' + q.toString(), { cache: 'no-store' }).catch((e) => console.log('Modo espacial no entregado'));
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') {
            window.ipc.postMessage(JSON.stringify({ accion: 'configurar_bacch', angulo: p.angulo, distancia: p.distancia, gamma: p.gamma }));
            window.ipc.postMessage(JSON.stringify({ accion: 'conmutar_crossfeed', modo: modo }));
        }
    } catch (e) { /* sin IPC */ }
    redibujarRadarAsw();
}

function seleccionarModoInmersivo(modo) {
    aplicarModoInmersivo(modo);
    const m = NOMBRES_MODO_INMERSIVO[modoInmersivoActual];
    llamarSiExiste('mostrarNotificacionToast', m.icono + ' ' + m.nombre);
}

function actualizarParametrosBacchUi() {
    const p = parametrosBacch();
    escribirTexto('lbl-bacch-angulo', Math.round(p.angulo) + '°');
    escribirTexto('lbl-bacch-distancia', p.distancia.toFixed(1) + ' m');
    escribirTexto('lbl-bacch-gamma', p.gamma.toFixed(1) + ' dB');
    aplicarModoInmersivo(modoInmersivoActual);
}

// --- Atajo de teclado y aviso flotante ---
function teclaInmersivaGuardada() {
    const t = almacenamientoSeguro.getItem(CLAVE_TECLA_INMERSIVA, 'KeyC');
    return TECLAS_INMERSIVAS.includes(t) ? t : 'KeyC';
}

function mostrarTeclaInmersiva(tecla) {
    const s = elementoPorId('cfg-tecla-inmersiva');
    if (s) s.value = tecla;
    escribirTexto('lbl-tecla-estado', 'Atajo asignado a [' + tecla + ']. Activo al vuelo.');
}

function cambiarTeclaInmersiva(tecla) {
    if (!TECLAS_INMERSIVAS.includes(tecla)) return;
    almacenamientoSeguro.setItem(CLAVE_TECLA_INMERSIVA, tecla);
    mostrarTeclaInmersiva(tecla);
}

var _temporizadorHud = null;

function mostrarHudInmersivo(modo) {
    let hud = elementoPorId('hud-inmersivo');
    if (!hud) {
        hud = document.createElement('div');
        hud.id = 'hud-inmersivo';
        hud.className = 'hud-inmersivo';
        for (const clase of ['hud-inm-icono', 'hud-inm-nombre', 'hud-inm-chip']) {
            const s = document.createElement('span');
            s.className = clase;
            hud.appendChild(s);
        }
        document.body.appendChild(hud);
    }
    const m = NOMBRES_MODO_INMERSIVO[modo];
    hud.querySelector('.hud-inm-icono').textContent = m.icono;
    hud.querySelector('.hud-inm-nombre').textContent = m.nombre;
    const chip = hud.querySelector('.hud-inm-chip');
    chip.textContent = m.chip;
    chip.style.color = m.color;
    hud.classList.add('visible');
    clearTimeout(_temporizadorHud);
    _temporizadorHud = setTimeout(() => hud.classList.remove('visible'), 2000);
}

function conmutarModoInmersivoAlVuelo() {
    aplicarModoInmersivo((modoInmersivoActual + 1) % 5);
    mostrarHudInmersivo(modoInmersivoActual);
}

// --- Monitor polar ---
var _ultimoRadar = { asw: 0, iacc: 1, correlacion: 1, modo: 0, angulo: 30 };

function colorEscenario(modo) {
    if (modo === 1) return '#22D3EE';
    if (modo === 2 || modo === 4) return modo === 2 ? '#F43F5E' : '#F59E0B';
    return '#4ADE80';
}

function dibujarRadarAsw(asw, iacc, correlacion, modo, angulo) {
    const m = Number.isInteger(modo) && modo >= 0 && modo < 5 ? modo : modoInmersivoActual;
    _ultimoRadar = {
        asw: isFinite(asw) ? Number(asw) : 0,
        iacc: isFinite(iacc) ? Number(iacc) : 1,
        correlacion: isFinite(correlacion) ? Number(correlacion) : 1,
        modo: m,
        angulo: isFinite(angulo) ? Number(angulo) : parametrosBacch().angulo
    };
    const canvas = elementoPorId('canvas-radar-asw');
    // Con el panel cerrado no se dibuja: el último valor queda para cuando se abra.
    if (!canvas || canvas.offsetParent === null) return;
    const r = _ultimoRadar;
    // Llamado en cada cuadro del visualizador: los rótulos se tocan sólo si cambian.
    for (const [id, texto] of [['lbl-polar-iacc', r.iacc.toFixed(3)], ['lbl-polar-asw', r.asw.toFixed(1) + '%'],
        ['lbl-polar-modo', NOMBRES_POLAR_MODO[r.modo]]]) {
        const el = elementoPorId(id);
        if (el && el.textContent !== texto) el.textContent = texto;
    }
    const g = canvas.getContext('2d');
    if (!g) return;
    const w = canvas.width, h = canvas.height;
    const cx = w / 2, cy = h - 14;
    const R = Math.min(0.44 * w, h - 26);
    const rad = (grados) => (grados - 90) * Math.PI / 180;   // 0° al frente (arriba)
    g.clearRect(0, 0, w, h);
    g.lineWidth = 1;
    g.strokeStyle = 'rgba(148, 163, 184, 0.25)';
    for (const f of [0.25, 0.5, 0.75, 1.0]) {
        g.beginPath(); g.arc(cx, cy, f * R, Math.PI, 2 * Math.PI); g.stroke();
    }
    for (let a = -75; a <= 75; a += 15) {
        g.beginPath(); g.moveTo(cx, cy); g.lineTo(cx + R * Math.cos(rad(a)), cy + R * Math.sin(rad(a))); g.stroke();
    }
    // El escenario: apertura y radio según el ASW.
    const a = Math.min(1, Math.max(0.04, r.asw / 100));
    const mitad = 10 + 80 * a;
    const radio = (0.35 + 0.65 * a) * R;
    const color = colorEscenario(r.modo);
    g.fillStyle = color + '44';
    g.strokeStyle = color;
    g.lineWidth = 2;
    g.beginPath(); g.moveTo(cx, cy); g.arc(cx, cy, radio, rad(-mitad), rad(mitad)); g.closePath(); g.fill(); g.stroke();
    // Parlantes a ±ángulo/2 sobre 0,92·R.
    const ang = Math.min(60, Math.max(10, r.angulo));
    g.fillStyle = '#E2E8F0';
    for (const s of [-1, 1]) {
        const x = cx + 0.92 * R * Math.cos(rad(s * ang / 2)), y = cy + 0.92 * R * Math.sin(rad(s * ang / 2));
        g.fillRect(x - 5, y - 5, 10, 10);
    }
    // El oyente en el centro.
    g.fillStyle = '#F8FAFC';
    g.beginPath(); g.arc(cx, cy, 5, 0, 2 * Math.PI); g.fill();
    g.font = '11px "JetBrains Mono", monospace';
    g.fillStyle = color;
    g.textAlign = 'left';
    g.fillText(Math.round(2 * mitad) + '° ANCHO ESCENARIO', 8, 14);
}

function redibujarRadarAsw() {
    const r = _ultimoRadar;
    dibujarRadarAsw(r.asw, r.iacc, r.correlacion, modoInmersivoActual, parametrosBacch().angulo);
}

function entrarPanelInmersivo() {
    marcarTarjetaInmersiva(modoInmersivoActual);
    mostrarTeclaInmersiva(teclaInmersivaGuardada());
    redibujarRadarAsw();
}

// --- Chip del transductor ---
var MODOS_TRANSDUCTOR = [
    { texto: 'PARLANTES DIRECTO', color: '#4ADE80', titulo: 'Parlantes sin procesamiento espacial (bit-perfect)' },
    { texto: 'BACCH 3D (PARLANTES)', color: '#22D3EE', titulo: 'Cancelación de diafonía para parlantes' },
    { texto: 'AURICULARES 3D', color: '#F43F5E', titulo: 'Auriculares con imagen fuera de la cabeza' },
    { texto: 'AURICULARES LINKWITZ', color: '#A3E635', titulo: 'Auriculares con crossfeed de referencia' },
    { texto: 'SALA SINFÓNICA 3D', color: '#F59E0B', titulo: 'Reflexiones de una sala sinfónica' }
];
var ICONOS_TRANSDUCTOR = {
    parlante: 'M4 9h4l5-4v14l-5-4H4z',
    auricular: 'M4 14a8 8 0 0 1 16 0v4h-4v-5h3M4 13h3v5H4z'
};

function aplicarModoCrossfeed(modoDado) {
    const modo = ((parseInt(modoDado, 10) || 0) % 5 + 5) % 5;
    modoCrossfeedActual = modo;
    const m = MODOS_TRANSDUCTOR[modo];
    escribirTexto('txt-transductor-modo', m.texto);
    const chip = elementoPorId('chip-transductor-crossfeed');
    if (chip) {
        chip.style.color = m.color;
        chip.style.borderColor = m.color;
        chip.title = 'Modo de transductor: ' + m.titulo + ' • Clic para el siguiente';
    }
    const icono = elementoPorId('svg-transductor-icon');
    if (icono) {
        const ruta = icono.querySelector('path');
        if (ruta) ruta.setAttribute('d', modo === 2 || modo === 3 ? ICONOS_TRANSDUCTOR.auricular : ICONOS_TRANSDUCTOR.parlante);
    }
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') {
            window.ipc.postMessage(JSON.stringify({ accion: 'conmutar_crossfeed', modo: modo }));
        }
    } catch (e) { /* sin IPC */ }
    fetch(API_BASE + '/api/crossfeed', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ modo: modo })
    }).catch(() => console.log('Modo de transductor no entregado'));
}

function conmutarModoCrossfeedUi() {
    aplicarModoCrossfeed((modoCrossfeedActual + 1) % 5);
}

window.NOMBRES_MODO_INMERSIVO = NOMBRES_MODO_INMERSIVO;
window.aplicarModoInmersivo = aplicarModoInmersivo;
window.seleccionarModoInmersivo = seleccionarModoInmersivo;
window.actualizarParametrosBacchUi = actualizarParametrosBacchUi;
window.cambiarTeclaInmersiva = cambiarTeclaInmersiva;
window.conmutarModoInmersivoAlVuelo = conmutarModoInmersivoAlVuelo;
window.marcarTarjetaInmersiva = marcarTarjetaInmersiva;
window.adoptarModoInmersivoDelMotor = adoptarModoInmersivoDelMotor;
window.dibujarRadarAsw = dibujarRadarAsw;
window.entrarPanelInmersivo = entrarPanelInmersivo;
window.aplicarModoCrossfeed = aplicarModoCrossfeed;
window.conmutarModoCrossfeedUi = conmutarModoCrossfeedUi;

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => mostrarTeclaInmersiva(teclaInmersivaGuardada()));
else mostrarTeclaInmersiva(teclaInmersivaGuardada());
