// Cajón del afinador: muestra lo que mide el back end (nota, desvío, estroboscopio,
// aguja, seis cuerdas, 16 armónicos, inarmonicidad, mástil con la escala guía) y le
// manda la referencia de La4 y el temperamento. El back end llama a
// __notificarEstadoMicAfinador y a __actualizarAfinador60Fps.

var a4TrackDetectadoHz = 440.0;
var a4ReferenciaActivaHz = 440.0;
var anguloEstroboscopioRad = 0.0;
var centsAgujaSuavizado = 0.0;
window.__ultimaNotaAfinador = null;

var COLOR_AFINADO = '#00E676';
var COLOR_CERCA = '#FFB300';
var COLOR_LEJOS = '#FF1A53';
var COLOR_REPOSO_ESTROBO = '#334155';
var COLOR_REPOSO_AGUJA = '#475569';

var CUERDAS_AFINADOR = [
    { numero: 6, nota: 'E2', hz: 82.4 }, { numero: 5, nota: 'A2', hz: 110.0 }, { numero: 4, nota: 'D3', hz: 146.8 },
    { numero: 3, nota: 'G3', hz: 196.0 }, { numero: 2, nota: 'B3', hz: 246.9 }, { numero: 1, nota: 'E4', hz: 329.6 }
];

// Texto del aviso tras "Temperamento: ", por índice del back end.
var AVISOS_TEMPERAMENTO = ['12-TET (Temperamento Igual)', 'Justa (Zarlino 5-Limit)', 'Pitagórico (Quintas 3/2)',
    'Mesotónico 1/4 (Quirvano)', 'Werckmeister III'];

var ESCALAS_GUIA_MASTIL = {
    pentatonica_m: [0, 3, 5, 7, 10],
    pentatonica_M: [0, 2, 4, 7, 9],
    blues: [0, 3, 5, 6, 7, 10]
};

// Clases de las cuerdas al aire de arriba (1ª) a abajo (6ª).
var CUERDAS_MASTIL = [{ nombre: 'E4', clase: 4 }, { nombre: 'B3', clase: 11 }, { nombre: 'G3', clase: 7 },
    { nombre: 'D3', clase: 2 }, { nombre: 'A2', clase: 9 }, { nombre: 'E2', clase: 4 }];

function conSigno(valor, decimales) {
    return (valor >= 0 ? '+' : '') + valor.toFixed(decimales);
}

function numeroFinito(v, porDefecto) {
    const n = Number(v);
    return v !== null && v !== undefined && v !== '' && Number.isFinite(n) ? n : porDefecto;
}

function colorAcentoAfinador() {
    const v = getComputedStyle(document.body).getPropertyValue('--vino-tinto-neon').trim();
    return v && window.CSS && CSS.supports('color', v) ? v : COLOR_LEJOS;
}

function lienzo(id) {
    const c = elementoPorId(id);
    const g = c && c.getContext ? c.getContext('2d') : null;
    return g ? { c, g } : null;
}

// --- Órdenes al back end ---

function calibrarA4Estandar(hz) {
    const valor = numeroFinito(hz, 440.0);
    a4ReferenciaActivaHz = valor;
    enviarComando('calibrar_a4', { a4_hz: valor });
    const lbl = elementoPorId('lbl-a4-afinador-ref');
    if (lbl) lbl.textContent = 'Ref: ' + valor.toFixed(1) + ' Hz';
}

function empatarAfinadorConTrack() {
    if (a4TrackDetectadoHz >= 400.0 && a4TrackDetectadoHz <= 460.0) calibrarA4Estandar(a4TrackDetectadoHz);
}

function cambiarTemperamentoAfinadorUi(valor) {
    let id = parseInt(valor, 10);
    if (Number.isNaN(id)) id = 0;
    enviarComando('cambiar_temperamento', { temperamento_id: id });
    const texto = id >= 0 && id < AVISOS_TEMPERAMENTO.length ? AVISOS_TEMPERAMENTO[id] : '12-TET';
    llamarSiExiste('mostrarNotificacionToast', 'Temperamento: ' + texto);
}

// --- Armado del cajón ---

function inicializarPanelAfinadorUI() {
    const cuerdas = elementoPorId('contenedor-cuerdas-polifonicas');
    if (cuerdas && cuerdas.children.length === 0) {
        for (const c of CUERDAS_AFINADOR) {
            const celda = nodo('div', 'afinador-celda-cuerda');
            celda.id = 'celda-cuerda-' + c.numero;
            celda.title = c.hz.toFixed(1) + ' Hz';
            celda.appendChild(nodo('span', 'afinador-celda-nota', c.nota));
            celda.appendChild(nodo('span', 'afinador-celda-numero', 'cuerda ' + c.numero));
            const medidor = nodo('div', 'afinador-vumetro');
            medidor.appendChild(nodo('div', 'afinador-vumetro-centro'));
            const barra = nodo('div', 'afinador-vumetro-barra');
            barra.id = 'vumetro-cuerda-' + c.numero;
            barra.style.height = '0%';
            medidor.appendChild(barra);
            celda.appendChild(medidor);
            const cents = nodo('span', 'afinador-celda-cents', '--');
            cents.id = 'cents-cuerda-' + c.numero;
            celda.appendChild(cents);
            cuerdas.appendChild(celda);
        }
    }
    const armonicos = elementoPorId('barras-16-armonicos');
    if (armonicos && armonicos.children.length === 0) {
        for (let h = 1; h <= 16; h++) {
            const b = nodo('div', 'afinador-barra-armonico');
            b.id = 'barra-harm-' + h;
            b.style.height = '4%';
            armonicos.appendChild(b);
        }
    }
    dibujarEstroboscopioOptico(0.0, COLOR_REPOSO_ESTROBO, false);
    dibujarAgujaAfinador(0.0, COLOR_REPOSO_AGUJA);
    dibujarMastilAfinador(null);
}

// --- Receptores del back end ---

function __notificarEstadoMicAfinador(activo, detalle) {
    const lbl = elementoPorId('lbl-status-mic-afinador');
    if (!lbl) return;
    lbl.textContent = '';
    if (activo) {
        lbl.appendChild(nodo('span', 'afinador-punto-mic'));
        lbl.appendChild(document.createTextNode(' ' + (detalle ? String(detalle) : 'Micrófono Activo')));
        lbl.className = 'afinador-estado-mic activo';
    } else {
        lbl.appendChild(document.createTextNode('⚠ Sin micrófono conectado (Modo Tono de Disco)'));
        lbl.className = 'afinador-estado-mic inactivo';
    }
}

function colorDesviacion(cents, verde, ambar) {
    const a = Math.abs(cents);
    return a <= verde ? COLOR_AFINADO : a <= ambar ? COLOR_CERCA : COLOR_LEJOS;
}

function ponerInsignia(texto, fondo, tinta) {
    const b = elementoPorId('badge-lock-afinador');
    if (!b) return;
    b.textContent = texto;
    b.style.background = fondo;
    b.style.color = tinta;
}

function escribirTextoAfinador(id, texto, color) {
    const el = elementoPorId(id);
    if (!el) return;
    el.textContent = texto;
    if (color !== undefined) el.style.color = color;
}

function __actualizarAfinador60Fps(lectura, polifonico, a4Track, a4Ref) {
    const hayLectura = !!lectura && typeof lectura === 'object' && numeroFinito(lectura.frecuencia_medida_hz, 0) > 20.0;
    if (hayLectura) llamarSiExiste('evaluarRespuestaEspejoMic', lectura.nota_anglo);
    if (panelMusicoAbierto !== 'afinador') return;

    const track = numeroFinito(a4Track, 0);
    const ref = numeroFinito(a4Ref, 0);
    if (track >= 400.0 && track <= 460.0) {
        a4TrackDetectadoHz = track;
        const d = 1200 * Math.log2(track / (ref !== 0 ? ref : 440.0));
        escribirTextoAfinador('txt-a4-track', 'A4 = ' + track.toFixed(1) + ' Hz (' + conSigno(d, 1) + ' cents)');
    }
    if (ref !== 0) {
        a4ReferenciaActivaHz = ref;
        escribirTextoAfinador('lbl-a4-afinador-ref', 'Ref: ' + ref.toFixed(1) + ' Hz');
    }

    if (hayLectura) mostrarLecturaAfinador(lectura);
    else {
        ponerInsignia('ESCUCHANDO...', '#1E293B', '#64748B');
        dibujarEstroboscopioOptico(anguloEstroboscopioRad, COLOR_REPOSO_ESTROBO, false);
        dibujarAgujaAfinador(0.0, COLOR_REPOSO_AGUJA);
        dibujarMastilAfinador(null);
    }
    if (Array.isArray(polifonico) && polifonico.length === 6) polifonico.forEach(mostrarCuerdaAfinador);
}

function mostrarLecturaAfinador(l) {
    escribirTextoAfinador('lbl-gran-nota-anglo', l.nota_anglo ? String(l.nota_anglo) : '--');
    escribirTextoAfinador('lbl-gran-nota-latina', l.nota_latina ? String(l.nota_latina) : '--');
    const cents = numeroFinito(l.desviacion_cents, 0);
    centsAgujaSuavizado = 0.75 * centsAgujaSuavizado + 0.25 * cents;
    const color = colorDesviacion(cents, 2.5, 12.0);
    escribirTextoAfinador('lbl-desviacion-cents', conSigno(cents, 1) + ' cents', color);
    escribirTextoAfinador('lbl-frecuencia-hz', 'Frec: ' + numeroFinito(l.frecuencia_medida_hz, 0).toFixed(1) + ' Hz • Meta: ' +
        numeroFinito(l.frecuencia_objetivo_hz, 0).toFixed(1) + ' Hz');
    const bloqueado = l.afinado_bloqueado === true;
    if (bloqueado) ponerInsignia('PERFECTO (0.0c)', '#059669', '#FFFFFF');
    else if (Math.abs(cents) <= 5.0) ponerInsignia('AFINADO', '#065F46', '#6EE7B7');
    else ponerInsignia(cents < 0 ? 'BEMOL (BAJO)' : 'SOSTENIDO (ALTO)', '#1E293B', '#94A3B8');

    anguloEstroboscopioRad += (cents / 50) * 0.12;
    dibujarEstroboscopioOptico(anguloEstroboscopioRad, color, bloqueado);
    dibujarAgujaAfinador(centsAgujaSuavizado, color);
    dibujarMastilAfinador(l.nota_anglo ? String(l.nota_anglo) : null);

    const arm = l.armonicos_16;
    if (Array.isArray(arm) && arm.length >= 16) {
        for (let h = 1; h <= 16; h++) {
            const b = elementoPorId('barra-harm-' + h);
            if (b) b.style.height = Math.round(Math.min(1, Math.max(0.04, numeroFinito(arm[h - 1], 0))) * 100) + '%';
        }
    }

    const b = numeroFinito(l.inarmonicidad_b, 0);
    escribirTextoAfinador('val-inarmonicidad-b', 'B = ' + b.toFixed(5));
    let titulo, comentario, color2, ancho;
    if (b < 0.0003) {
        titulo = 'Serie Armónica Pura'; color2 = colorAcentoAfinador(); ancho = '25%';
        comentario = 'Cuerda flexible y armónicos alineados. Quintado del puente excelente.';
    } else if (b <= 0.0008) {
        titulo = 'Inarmonicidad Moderada'; color2 = COLOR_CERCA; ancho = '60%';
        comentario = 'Rigidez natural en cuerdas entorchadas. Octavación en tolerancia.';
    } else {
        titulo = 'Cuerda Rígida / Desgaste'; color2 = '#FF5252'; ancho = '95%';
        comentario = 'Desvío en armónicos superiores. Ajustar silleta del puente y quintado.';
    }
    const desc = elementoPorId('desc-inarmonicidad-pedagogica');
    if (desc) {
        desc.textContent = '';
        const fuerte = nodo('strong', 'afinador-desc-titulo', titulo);
        fuerte.style.color = color2;
        desc.appendChild(fuerte);
        desc.appendChild(document.createTextNode(': ' + comentario));
    }
    const barra = elementoPorId('barra-inarmonicidad-b');
    if (barra) {
        barra.style.width = ancho;
        barra.style.background = color2;
    }
}

function mostrarCuerdaAfinador(c) {
    if (!c || typeof c !== 'object') return;
    const n = numeroFinito(c.numero_cuerda, 0);
    const lbl = elementoPorId('cents-cuerda-' + n);
    const barra = elementoPorId('vumetro-cuerda-' + n);
    if (!lbl || !barra) return;
    const energia = Math.min(1, numeroFinito(c.energia, 0));
    if (energia > 0.08) {
        const dev = numeroFinito(c.desviacion_cents, 0);
        const color = colorDesviacion(dev, 3.0, 12.0);
        lbl.textContent = (dev >= 0 ? '+' : '') + Math.round(dev) + 'c';
        lbl.style.color = color;
        barra.style.background = color;
        barra.style.height = Math.min(50, Math.abs(dev)) + '%';
        barra.style.bottom = dev >= 0 ? '50%' : 'auto';
        barra.style.top = dev >= 0 ? 'auto' : '50%';
    } else {
        lbl.textContent = '--';
        lbl.style.color = '#475569';
        barra.style.height = '0%';
    }
}

// --- Dibujo ---

function dibujarEstroboscopioOptico(faseRad, colorHalo, bloqueado) {
    const l = lienzo('canvas-estroboscopio');
    if (!l) return;
    const { c, g } = l;
    const centro = c.width / 2;
    const r = centro - 6;
    g.clearRect(0, 0, c.width, c.height);
    g.beginPath();
    g.arc(centro, centro, r, 0, Math.PI * 2);
    g.strokeStyle = bloqueado ? COLOR_AFINADO : 'rgba(255,255,255,0.12)';
    g.lineWidth = 2;
    g.stroke();
    for (let i = 0; i < 24; i++) {
        const a = faseRad + (i / 24) * Math.PI * 2;
        const par = i % 2 === 0;
        g.beginPath();
        g.moveTo(centro + Math.cos(a) * r * 0.62, centro + Math.sin(a) * r * 0.62);
        g.lineTo(centro + Math.cos(a) * r * 0.94, centro + Math.sin(a) * r * 0.94);
        g.strokeStyle = par ? (bloqueado ? COLOR_AFINADO : colorHalo) : 'rgba(255,255,255,0.08)';
        g.lineWidth = par ? 3.5 : 1.5;
        g.lineCap = 'round';
        g.stroke();
    }
    g.beginPath();
    g.moveTo(centro, 4);
    g.lineTo(centro - 5, 12);
    g.lineTo(centro + 5, 12);
    g.closePath();
    g.fillStyle = COLOR_AFINADO;
    g.fill();
}

function dibujarAgujaAfinador(cents, colorMenisco) {
    const l = lienzo('canvas-aguja-afinador');
    if (!l) return;
    const { c, g } = l;
    const px = c.width / 2;
    const py = c.height - 6;
    const radio = c.height * 0.85;
    const angulo = (v) => 1.25 * Math.PI + ((v + 50) / 100) * 0.5 * Math.PI;
    g.clearRect(0, 0, c.width, c.height);
    g.beginPath();
    g.arc(px, py, radio, 1.25 * Math.PI, 1.75 * Math.PI);
    g.strokeStyle = 'rgba(255,255,255,0.15)';
    g.lineWidth = 1.5;
    g.stroke();
    for (let v = -50; v <= 50; v += 10) {
        const a = angulo(v);
        const interior = v === 0 ? radio - 14 : Math.abs(v) === 50 ? radio - 10 : radio - 6;
        g.beginPath();
        g.moveTo(px + Math.cos(a) * interior, py + Math.sin(a) * interior);
        g.lineTo(px + Math.cos(a) * radio, py + Math.sin(a) * radio);
        g.strokeStyle = v === 0 ? COLOR_AFINADO : 'rgba(255,255,255,0.35)';
        g.lineWidth = v === 0 ? 2.5 : 1;
        g.stroke();
    }
    const a = angulo(Math.max(-50, Math.min(50, numeroFinito(cents, 0))));
    const xt = px + Math.cos(a) * (radio + 4);
    const yt = py + Math.sin(a) * (radio + 4);
    g.beginPath();
    g.moveTo(px, py);
    g.lineTo(xt, yt);
    g.strokeStyle = colorMenisco;
    g.lineWidth = 2.5;
    g.stroke();
    g.beginPath();
    g.arc(xt, yt, 3.5, 0, Math.PI * 2);
    g.fillStyle = colorMenisco;
    g.fill();
    g.beginPath();
    g.arc(px, py, 4, 0, Math.PI * 2);
    g.fillStyle = '#FFFFFF';
    g.fill();
}

// La escala guía del mástil: {raiz, menor, etiqueta, intervalos}.
function escalaGuiaMastil() {
    let tono = null;
    if (typeof detectarTonalidadActivaCancionMusico === 'function') {
        const lista = typeof asegurarAcordesPista === 'function' ? asegurarAcordesPista() : [];
        tono = detectarTonalidadActivaCancionMusico(lista);
    }
    if (!tono) tono = { raiz: 0, menor: false, etiqueta: 'C Mayor' };
    const sel = elementoPorId('sel-mastil-escala-tipo');
    const tipo = sel ? sel.value : 'pentatonica_m';
    let intervalos = ESCALAS_GUIA_MASTIL[tipo] || ESCALAS_GUIA_MASTIL.pentatonica_m;
    if (tipo === 'diatonica') intervalos = tono.menor ? [0, 2, 3, 5, 7, 8, 10] : [0, 2, 4, 5, 7, 9, 11];
    return { raiz: tono.raiz, menor: tono.menor, etiqueta: tono.etiqueta, intervalos };
}

function dibujarMastilAfinador(notaDetectada) {
    window.__ultimaNotaAfinador = notaDetectada || null;
    const l = lienzo('canvas-mastil-afinador');
    const lbl = elementoPorId('lbl-ubicacion-trastes');
    const escala = escalaGuiaMastil();
    const chk = elementoPorId('chk-mastil-escala-vivo');
    const conEscala = !chk || chk.checked;
    const enEscala = (clase) => escala.intervalos.includes((clase - escala.raiz + 12) % 12);

    const nut = 35;
    let x = (t) => t;
    if (l) {
        const { c, g } = l;
        const ancho = c.width - 60;
        x = (t) => nut + (t / 12) * ancho;
        g.clearRect(0, 0, c.width, c.height);
        const fondo = g.createLinearGradient(0, 0, 0, c.height);
        fondo.addColorStop(0, '#10141E');
        fondo.addColorStop(0.5, '#0B0D14');
        fondo.addColorStop(1, '#07080D');
        g.fillStyle = fondo;
        g.fillRect(0, 0, c.width, c.height);
        const yCuerda = (i) => 14 + 8 * i;
        const yAbajo = yCuerda(5);
        g.fillStyle = 'rgba(255,255,255,0.10)';
        for (const t of [3, 5, 7, 9]) {
            g.beginPath();
            g.arc((x(t - 1) + x(t)) / 2, (yCuerda(0) + yAbajo) / 2, 3, 0, Math.PI * 2);
            g.fill();
        }
        for (const y of [yCuerda(1) + 4, yCuerda(3) + 4]) {
            g.beginPath();
            g.arc((x(11) + x(12)) / 2, y, 3, 0, Math.PI * 2);
            g.fill();
        }
        g.fillStyle = '#E8DCC0';
        g.fillRect(nut - 2, yCuerda(0) - 3, 4, yAbajo - yCuerda(0) + 6);
        for (let t = 1; t <= 12; t++) {
            g.fillStyle = 'rgba(200,200,210,0.45)';
            const w = t === 12 ? 3 : 1.2;
            g.fillRect(x(t) - w / 2, yCuerda(0) - 3, w, yAbajo - yCuerda(0) + 6);
        }
        g.font = '9px "JetBrains Mono", monospace';
        g.textAlign = 'center';
        g.fillStyle = '#64748B';
        for (let t = 1; t <= 12; t++) g.fillText(String(t), (x(t - 1) + x(t)) / 2, c.height - 2);
        CUERDAS_MASTIL.forEach((cuerda, i) => {
            g.strokeStyle = 'rgba(210,210,220,0.55)';
            g.lineWidth = 1.0 + (1.8 * i) / 5;
            g.beginPath();
            g.moveTo(nut, yCuerda(i));
            g.lineTo(x(12), yCuerda(i));
            g.stroke();
            g.fillStyle = '#94A3B8';
            g.textAlign = 'right';
            g.fillText(cuerda.nombre.replace(/\d/g, ''), 12, yCuerda(i) + 3);
        });
        g.textAlign = 'center';
        const xTraste = (t) => (t === 0 ? nut - 14 : (x(t - 1) + x(t)) / 2);
        if (conEscala) {
            CUERDAS_MASTIL.forEach((cuerda, i) => {
                for (let t = 0; t <= 12; t++) {
                    const clase = (cuerda.clase + t) % 12;
                    if (!enEscala(clase)) continue;
                    const esRaiz = clase === escala.raiz;
                    g.beginPath();
                    g.arc(xTraste(t), yCuerda(i), esRaiz ? 4.2 : 3.4, 0, Math.PI * 2);
                    g.fillStyle = esRaiz ? '#F59E0B' : '#3B82F6';
                    g.fill();
                }
            });
        }
        dibujarMastilAfinador.marcar = (i, t, nombre, color) => {
            g.save();
            g.shadowColor = color;
            g.shadowBlur = 10;
            g.beginPath();
            g.arc(xTraste(t), yCuerda(i), 6.5, 0, Math.PI * 2);
            g.fillStyle = color;
            g.fill();
            g.restore();
            g.fillStyle = '#07080D';
            g.font = 'bold 7px Inter, sans-serif';
            g.fillText(nombre, xTraste(t), yCuerda(i) + 2.5);
        };
    } else {
        dibujarMastilAfinador.marcar = () => {};
    }

    const nombre = notaDetectada ? String(notaDetectada).replace(/\d+$/, '').toUpperCase() : '';
    const clase = NOTAS_ANGLO_LIST.indexOf(nombre);
    if (clase < 0) {
        if (lbl) {
            lbl.textContent = 'Escala: ' + escala.etiqueta + ' • Esperando nota...';
            lbl.style.color = '#64748B';
        }
        return;
    }
    // La primera posición desde la 6ª cuerda y el traste más bajo.
    for (let i = 5; i >= 0; i--) {
        for (let t = 0; t <= 12; t++) {
            if ((CUERDAS_MASTIL[i].clase + t) % 12 !== clase) continue;
            const esRaiz = clase === escala.raiz;
            const dentro = enEscala(clase);
            const color = esRaiz ? '#FBBF24' : dentro ? COLOR_AFINADO : colorAcentoAfinador();
            dibujarMastilAfinador.marcar(i, t, nombre, color);
            if (lbl) {
                lbl.textContent = (i + 1) + 'ªC T' + t + ' (' + nombre + ') • ' +
                    (esRaiz ? '★ TÓNICA' : dentro ? '✓ EN ESCALA' : '⚠ CROMÁTICA');
                lbl.style.color = color;
            }
            return;
        }
    }
}

window.__notificarEstadoMicAfinador = __notificarEstadoMicAfinador;
window.__actualizarAfinador60Fps = __actualizarAfinador60Fps;
