// Vista de letras y karaoke: la letra de la pista que suena, verso a verso al
// compás de la posición, en tres modos de idioma (original, bilingüe, sólo
// español), con acordes encima, tamaño ajustable y pantalla completa. La letra,
// su traducción y el análisis vienen de "/api/letra"; si falta el español se pide
// a "/api/traducir_letra" y, si no, la página traduce con los servicios públicos
// y manda el resultado al back end para guardarlo.
//
// Todo texto de letras y traducciones entra como texto (textContent).

var URL_TRADUCTOR_WEB = (typeof window.URL_TRADUCTOR_NATIVO === 'string' && window.URL_TRADUCTOR_NATIVO)
    ? window.URL_TRADUCTOR_NATIVO : 'https://translate.googleapis.com';
var URL_MYMEMORY_WEB = (typeof window.URL_MYMEMORY_NATIVO === 'string' && window.URL_MYMEMORY_NATIVO)
    ? window.URL_MYMEMORY_NATIVO : 'https://api.mymemory.translated.net';

var TEXTO_INTERLUDIO = '— 🎵 Interludio Instrumental 🎵 —';
var LINEAS_POR_BLOQUE_TRADUCCION = 10;
// Pista cuya carga forzada ya volvió sin una letra completa: no se vuelve a pedir
// en bucle (se muestra lo que llegó o el estado vacío).
var _ultimaCargaForzadaClave = null;

// --- Funciones puras ---

function parsearLrcJs(lrc) {
    if (typeof lrc !== 'string') return [];
    const versos = [];
    for (const linea of lrc.split('\n')) {
        const m = /\[(\d{1,2}):(\d{1,2}(?:\.\d{1,3})?)\]/.exec(linea);
        if (!m) continue;
        const tiempo = parseInt(m[1], 10) * 60 + parseFloat(m[2]);
        const texto = linea.slice(m.index + m[0].length).trim();
        versos.push(texto === '' ? { tiempo, texto: TEXTO_INTERLUDIO, esInstrumental: true }
            : { tiempo, texto, esInstrumental: false });
    }
    return versos.map((v, i) => [v, i]).sort((a, b) => a[0].tiempo - b[0].tiempo || a[1] - b[1]).map((x) => x[0]);
}

function esLetraCompletaEnCache(str) {
    if (typeof str !== 'string' || str.trim() === '') return false;
    const noVacias = str.split('\n').filter((l) => l.trim() !== '').length;
    if (noVacias <= 8 && (str.includes('🎹 Clave:') || str.includes('🎧 Escucha audiófila')) && !str.includes('X-SAMPA')) {
        return false;
    }
    return true;
}

function limpiarFonemasSinteticos(texto) {
    let t = String(texto || '');
    t = t.replace(/\s*\/[^/]*\/\s*/g, ' ');
    t = t.replace(/\(X-SAMPA Vocal Sync\)|\(Sincron[ií]a Vocal X-SAMPA\)/g, '');
    t = t.replace(/Singing\b.*?\bover\s+(\S+)\s*→\s*(\S+)/g, 'Progresión $1 → $2');
    t = t.replace(/Cantando\b.*?\bsobre\s+(\S+)\s*→\s*(\S+)/g, 'Progresión $1 → $2');
    t = t.replace(/\s+/g, ' ').trim();
    const mitades = t.split('—');
    if (mitades.length === 2 && mitades[0].trim() !== '' &&
        mitades[0].trim().toLowerCase() === mitades[1].trim().toLowerCase()) {
        t = mitades[0].trim();
    }
    return t;
}

function quitarEtiquetaAcordeInicial(texto) { return String(texto).replace(/^\s*\[[A-G][^\]]*\]\s*/, ''); }

function indiceVersoActivo(guion, segundos) {
    for (let i = 0; i < guion.length; i++) {
        if (segundos >= guion[i].tiempo && (i === guion.length - 1 || segundos < guion[i + 1].tiempo)) return i;
    }
    return -1;
}

// Separa el sello inicial ("[01:02.30]") del texto de una línea.
function partirSelloLinea(linea) {
    const m = /^\s*(\[[\d:.]+\])\s*(.*)$/.exec(linea);
    return m ? { sello: m[1], texto: m[2].trim() } : { sello: '', texto: linea.trim() };
}

// --- Estado visible ---

function ponerBadgeLetras(clase, colorLed, texto) {
    const badge = document.getElementById('lyrics-badge-status');
    if (!badge) return;
    badge.className = 'lyrics-badge ' + clase;
    const led = document.createElement('span');
    led.className = 'punto-led-mini';
    led.style.background = colorLed;
    led.style.boxShadow = '0 0 6px ' + colorLed;
    badge.replaceChildren(led, document.createTextNode(' ' + texto));
}

function contenedorLetras() { return document.getElementById('lyrics-scroll-container'); }

function actualizarBotonesIdiomaUI() {
    const botones = { original: 'btn-lang-orig', bilingue: 'btn-lang-bi', espanol: 'btn-lang-es' };
    for (const modo of Object.keys(botones)) {
        const b = document.getElementById(botones[modo]);
        if (!b) continue;
        const activo = modo === modoIdiomaLetra;
        b.classList.toggle('activo', activo);
        b.style.background = activo ? 'var(--vino-tinto-base, #800020)' : 'transparent';
        b.style.color = activo ? '#fff' : 'var(--text-muted)';
    }
}

function obtenerPistaLetras() {
    if (typeof obtenerPistaActivaParaLetras === 'function') return obtenerPistaActivaParaLetras();
    return pistaActivaGlobal;
}

function acordesParaLetras() {
    if (typeof asegurarAcordesPista === 'function') {
        try { return asegurarAcordesPista() || []; } catch (e) { return []; }
    }
    return acordesPistaActual || [];
}

function acordeFormateado(c) {
    return typeof formatearAcordeSegunConfig === 'function' ? formatearAcordeSegunConfig(c) : c;
}

function actualizarChipsArmonicos(bpm, tonalidad, esAlbumContinuo, esInstrumental) {
    const chipBpm = document.getElementById('lyrics-chip-bpm');
    if (chipBpm) {
        if (Number(bpm) > 0) {
            chipBpm.style.display = '';
            escribirTexto('val-lyrics-bpm', Number(bpm).toFixed(1) + ' BPM');
        } else {
            chipBpm.style.display = 'none';
        }
    }
    const chipTono = document.getElementById('lyrics-chip-tonalidad');
    if (!chipTono) return;
    chipTono.classList.remove('chip-album-continuo');
    let texto = null;
    if (esAlbumContinuo) { chipTono.classList.add('chip-album-continuo'); texto = '💿 Álbum Continuo'; }
    else if (esInstrumental) texto = '🎷 Instrumental • ' + (tonalidad || 'Sin Clave');
    else if (tonalidad) texto = '🎹 ' + tonalidad;
    chipTono.style.display = texto === null ? 'none' : '';
    if (texto !== null) escribirTexto('val-lyrics-tonalidad', texto);
}

function chipsDePista(p) {
    const continuo = Number(p.duracion_segundos) > 1800 || String(p.letra_original || '').includes('Álbum Completo Continuo');
    actualizarChipsArmonicos(p.bpm, p.tonalidad, continuo, !!p.es_instrumental);
}

function mostrarEstadoVacioLetras(p) {
    ponerBadgeLetras('lyrics-badge-plain', 'var(--vino-tinto-neon, #FF1A53)', 'NO ENCONTRADA EN RED');
    const cont = contenedorLetras();
    if (!cont) return;
    guionKaraokeActual = [];
    versoActivoIdx = -1;
    const caja = document.createElement('div');
    caja.className = 'lyrics-empty-state';
    const h = document.createElement('h3');
    h.textContent = 'Sin letra para "' + (p && p.titulo ? p.titulo : '') + '"';
    const t = document.createElement('p');
    t.textContent = 'No se encontraron letras en LRCLIB para esta pista. Puedes pulsar el botón abajo para reintentar la búsqueda en red.';
    const b = document.createElement('button');
    b.className = 'lyrics-btn-buscar';
    b.textContent = 'Reintentar Consulta en LRCLIB';
    b.addEventListener('click', () => forzarBuscarLetrasRed());
    caja.append(h, t, b);
    cont.replaceChildren(caja);
}

// --- Carga ---

function urlLetra(p) {
    return API_BASE + '/api/letra?artista=' + encodeURIComponent(p.artista || '') + '&titulo=' +
        encodeURIComponent(p.titulo || '') + '&id=' + encodeURIComponent(p.id || 0);
}

function copiarRespuestaLetra(p, d) {
    if (d.bpm !== undefined) p.bpm = d.bpm;
    if (d.tonalidad !== undefined) p.tonalidad = d.tonalidad;
    if (d.compas !== undefined) p.compas = d.compas;
    if (d.es_instrumental !== undefined) p.es_instrumental = d.es_instrumental;
    bpmPistaActual = p.bpm || null;
    tonalidadPistaActual = p.tonalidad || null;
}

function resolverPistaParaLetras() {
    let p = pistaActivaGlobal;
    if (!p && Array.isArray(bibliotecaPistas) && pistaActivaIdx >= 0 && pistaActivaIdx < bibliotecaPistas.length) {
        p = bibliotecaPistas[pistaActivaIdx];
    }
    if (!p && albumEnReproduccionActual && Array.isArray(albumEnReproduccionActual.pistas) &&
        albumEnReproduccionActual.pistas.length > 0) {
        p = albumEnReproduccionActual.pistas[0];
    }
    if (!p) p = { titulo: 'Pista Audiófila', artista: 'Artista Desconocido' };
    pistaActivaGlobal = p;
    return p;
}

function claveCargaLetra(p) { return String(p.id || 0) + '|' + (p.artista || '') + '|' + (p.titulo || ''); }

async function cargarLetrasPistaActiva(forzarRed = false) {
    const p = resolverPistaParaLetras();
    escribirTexto('lyrics-lbl-titulo', p.titulo || '');
    escribirTexto('lyrics-lbl-artista', p.artista || '');

    if (!forzarRed && esLetraCompletaEnCache(p.letra_original)) {
        // Los acordes que quedaban en la vista son los de la pista anterior: no valen para esta.
        acordesPistaActual = [];
        acordesPistaActual = Array.isArray(p.acordes) && p.acordes.length > 0 ? p.acordes : acordesParaLetras();
        chipsDePista(p);
        renderizarVistaLetrasSegunModo(p);
        if (!(Number(p.bpm) > 0) || !Array.isArray(p.acordes) || p.acordes.length === 0) {
            fetch(urlLetra(p)).then((r) => (r.ok ? r.json() : null)).then((d) => {
                if (!d) return;
                copiarRespuestaLetra(p, d);
                if (Array.isArray(d.acordes) && d.acordes.length > 0) { p.acordes = d.acordes; acordesPistaActual = d.acordes; }
                if (typeof d.letra_espanol === 'string' && d.letra_espanol.trim() !== '') p.letra_espanol = d.letra_espanol;
                if (pistaActivaGlobal !== p) return;
                chipsDePista(p);
                renderizarVistaLetrasSegunModo(p);
            }).catch(() => { });
        }
        return;
    }

    ponerBadgeLetras('lyrics-badge-plain', '#FFAA00', 'CONSULTANDO LRCLIB...');
    try {
        const r = await fetch(urlLetra(p));
        const d = r.ok ? await r.json() : null;
        if (!d || d.encontrada !== true) { mostrarEstadoVacioLetras(p); return; }
        p.letra_original = (typeof d.lrc === 'string' && d.lrc !== '') ? d.lrc : (d.letra_original || '');
        p.lrc_sincronizado = !!d.sincronizada;
        p.letra_espanol = d.letra_espanol || '';
        copiarRespuestaLetra(p, d);
        p.acordes = Array.isArray(d.acordes) ? d.acordes : [];
        acordesPistaActual = p.acordes;
        if (pistaActivaGlobal !== p) return;
        chipsDePista(p);
        // Una respuesta que sigue sin pasar la prueba de letra completa se muestra
        // tal cual (o el estado vacío): nunca se vuelve a pedir en bucle.
        _ultimaCargaForzadaClave = claveCargaLetra(p);
        if (String(p.letra_original).trim() === '') { mostrarEstadoVacioLetras(p); return; }
        renderizarVistaLetrasSegunModo(p);
    } catch (e) {
        console.warn('Fallo consultando /api/letra:', e);
        mostrarEstadoVacioLetras(p);
    }
}

function forzarBuscarLetrasRed() {
    _ultimaCargaForzadaClave = null;
    return cargarLetrasPistaActiva(true);
}

// --- Dibujo ---

function renderizarVistaLetrasSegunModo(p) {
    const pista = p || obtenerPistaLetras();
    if (!pista) return;
    if (!esLetraCompletaEnCache(pista.letra_original)) {
        if (_ultimaCargaForzadaClave === claveCargaLetra(pista)) {
            _ultimaCargaForzadaClave = null;
            if (String(pista.letra_original || '').trim() === '') mostrarEstadoVacioLetras(pista);
            else renderizarLetras(pista.letra_original, !!pista.lrc_sincronizado, '');
            return;
        }
        cargarLetrasPistaActiva(true);
        return;
    }
    _ultimaCargaForzadaClave = null;
    actualizarBotonesIdiomaUI();
    llamarSiExiste('actualizarPanelLateralAcordes');
    const original = pista.letra_original;
    const sinc = !!pista.lrc_sincronizado;
    const esp = typeof pista.letra_espanol === 'string' ? pista.letra_espanol : '';
    const tieneEsp = esp.trim() !== '' && esp !== original.trim();
    const modo = modoIdiomaLetra;
    if (modo === 'espanol') {
        if (tieneEsp) { renderizarLetras(esp, sinc, ''); return; }
        renderizarLetras(original, sinc, '');
        solicitarTraduccionPista(pista).then((t) => {
            if (t && modoIdiomaLetra === 'espanol' && pistaActivaGlobal === pista) renderizarLetras(t, sinc, '');
        });
    } else if (modo === 'bilingue') {
        if (tieneEsp) { renderizarLetras(original, sinc, esp); return; }
        renderizarLetras(original, sinc, '');
        solicitarTraduccionPista(pista).then((t) => {
            if (t && modoIdiomaLetra === 'bilingue' && pistaActivaGlobal === pista) renderizarLetras(original, sinc, t);
        });
    } else {
        renderizarLetras(original, sinc, '');
    }
}

function crearBannerIntro(acordes) {
    if (!modoMostrarAcordes || !Array.isArray(acordes) || acordes.length === 0) return null;
    const nombres = [];
    let previo = null;
    for (const paso of acordes.slice(0, 6)) {
        const c = paso && paso.c;
        if (!c || c === previo) continue;
        previo = c;
        nombres.push(c);
        if (nombres.length >= 4) break;
    }
    if (nombres.length === 0) return null;
    const banner = document.createElement('div');
    banner.className = 'lacuerda-intro-banner';
    banner.appendChild(document.createTextNode('Intro: '));
    nombres.forEach((c, i) => {
        if (i > 0) banner.appendChild(document.createTextNode(' - '));
        const s = document.createElement('span');
        s.className = 'lacuerda-chord-token';
        s.textContent = acordeFormateado(c);
        s.addEventListener('click', (ev) => { ev.stopPropagation(); llamarSiExiste('mostrarPopupAcordeGuitarra', c, ev); });
        banner.appendChild(s);
    });
    return banner;
}

// La línea de acordes de un verso (un nodo), o null.
function lineaAcordesVerso(texto, i, inicio, fin) {
    if (!modoMostrarAcordes || typeof construirLineaAcordesLaCuerda !== 'function') return null;
    const r = construirLineaAcordesLaCuerda(texto, i, inicio, fin);
    if (!r) return null;
    if (r instanceof Node) return r;
    const d = document.createElement('div');
    d.className = 'lacuerda-chord-line';
    d.textContent = String(r);
    return d;
}

function renderizarLetras(contenido, sincronizada, letraAlternativa) {
    actualizarBotonesIdiomaUI();
    llamarSiExiste('actualizarPanelLateralAcordes');
    const cont = contenedorLetras();
    if (!cont) return;
    const acordes = acordesParaLetras();
    const intro = crearBannerIntro(acordes);
    const texto = typeof contenido === 'string' ? contenido : '';
    const alternativa = typeof letraAlternativa === 'string' ? letraAlternativa : '';
    const bilingue = modoIdiomaLetra === 'bilingue';

    if (sincronizada && texto.includes('[')) {
        guionKaraokeActual = parsearLrcJs(texto);
        const alt = bilingue && alternativa.includes('[') ? parsearLrcJs(alternativa) : [];
        ponerBadgeLetras('lyrics-badge-sync', '#1ED760', modoIdiomaLetra === 'espanol' ? 'LETRA SOLO ESPAÑOL (SINCRONIZADA)'
            : bilingue ? 'LETRA BILINGÜE (ORIG + ESP)' : 'LRCLIB SINCRONIZADA');
        const items = [];
        if (intro) items.push(intro);
        guionKaraokeActual.forEach((v, i) => {
            const fin = i + 1 < guionKaraokeActual.length ? guionKaraokeActual[i + 1].tiempo : v.tiempo + 4.0;
            let t = v.texto;
            if (t.startsWith('🎼')) t = t.slice(2).replace(/^\s*\[[^\]]*\]/, '').trim() || '— Compás Armónico —';
            const lineaAcordes = lineaAcordesVerso(t, i, v.tiempo, fin);
            t = limpiarFonemasSinteticos(quitarEtiquetaAcordeInicial(t));
            const item = document.createElement('div');
            item.className = 'lyrics-verse-item' + (v.esInstrumental ? ' instrumental' : '');
            item.id = 'lyric-line-' + i;
            item.dataset.idx = String(i);
            item.dataset.time = String(v.tiempo);
            item.addEventListener('click', () => saltarALetra(v.tiempo));
            if (lineaAcordes) item.appendChild(lineaAcordes);
            const principal = document.createElement('div');
            principal.className = 'lyrics-main-verse';
            principal.textContent = t;
            item.appendChild(principal);
            if (bilingue && alt[i]) {
                const a = limpiarFonemasSinteticos(quitarEtiquetaAcordeInicial(alt[i].texto));
                if (a && a !== t) {
                    const sub = document.createElement('div');
                    sub.className = 'lyrics-subtext-translation';
                    sub.textContent = a;
                    item.appendChild(sub);
                }
            }
            items.push(item);
        });
        cont.replaceChildren(...items);
        versoActivoIdx = -1;
        if (modoMostrarAcordes && typeof generarGlosarioAcordesPieHtml === 'function') {
            const g = generarGlosarioAcordesPieHtml();
            if (g) cont.appendChild(g);
        }
        sincronizarVersoConTiempo(tiempoActualSeg, true);
        return;
    }

    guionKaraokeActual = [];
    versoActivoIdx = -1;
    ponerBadgeLetras('lyrics-badge-plain', '#FFAA00', modoIdiomaLetra === 'espanol' ? 'LETRA SOLO ESPAÑOL'
        : bilingue ? 'TEXTO BILINGÜE' : 'TEXTO PLANO');
    if (typeof tieneFormatoLaCuerdaDosLineas === 'function' && tieneFormatoLaCuerdaDosLineas(texto)) {
        renderizarDocumentoLaCuerdaCompleto(texto, intro);
        return;
    }
    const items = [];
    if (intro) items.push(intro);
    const lineasAlt = alternativa.split('\n');
    let n = 0;
    texto.split('\n').forEach((l, idx) => {
        if (l.trim() === '') {
            const hueco = document.createElement('div');
            hueco.style.height = '18px';
            items.push(hueco);
            return;
        }
        const linea = l.trim();
        const item = document.createElement('div');
        item.className = 'lyrics-verse-item';
        const lineaAcordes = lineaAcordesVerso(linea, n, n * 3.5, (n + 1) * 3.5);
        if (lineaAcordes) item.appendChild(lineaAcordes);
        const principal = document.createElement('div');
        principal.className = 'lyrics-main-verse';
        principal.textContent = linea;
        item.appendChild(principal);
        const a = bilingue && lineasAlt[idx] !== undefined ? lineasAlt[idx].trim() : '';
        if (a && a !== linea) {
            const sub = document.createElement('div');
            sub.className = 'lyrics-subtext-translation';
            sub.textContent = a;
            item.appendChild(sub);
        }
        items.push(item);
        n++;
    });
    cont.replaceChildren(...items);
}

function sincronizarVersoConTiempo(segundos, forzarScroll = false) {
    if (!Array.isArray(guionKaraokeActual) || guionKaraokeActual.length === 0) return;
    const idx = indiceVersoActivo(guionKaraokeActual, Number(segundos) || 0);
    if (idx === versoActivoIdx && !forzarScroll) return;
    versoActivoIdx = idx;
    const cont = contenedorLetras();
    if (!cont) return;
    const items = cont.querySelectorAll('.lyrics-verse-item[data-idx]');
    items.forEach((el) => {
        const i = Number(el.dataset.idx);
        el.classList.toggle('past', i < idx);
        el.classList.toggle('active', i === idx);
        el.classList.toggle('upcoming', i === idx + 1);
    });
    if (idx < 0) return;
    const activo = document.getElementById('lyric-line-' + idx);
    if (!activo) return;
    const destino = activo.offsetTop - cont.offsetTop + activo.offsetHeight / 2 - cont.clientHeight / 2;
    try {
        cont.scrollTo({ top: Math.max(0, destino), behavior: 'smooth' });
    } catch (e) {
        cont.scrollTop = Math.max(0, destino);
    }
}

function saltarALetra(segundos) {
    tiempoActualSeg = segundos;
    actualizarBarraScrubber();
    sincronizarVersoConTiempo(segundos, true);
    enviarComando('seek', { segundos });
}

function saltoDesdeClic(ev) {
    const el = ev && ev.currentTarget && ev.currentTarget.getBoundingClientRect ? ev.currentTarget : null;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const f = Math.min(1, Math.max(0, (ev.clientX - r.left) / (r.width || 1)));
    saltarALetra(f * (duracionTotalSeg > 0 ? duracionTotalSeg : 240));
}
function buscarPosicion(ev) { saltoDesdeClic(ev); }
function saltarTiempoMini(ev) { saltoDesdeClic(ev); }

var _ultimoSegEscrito = { pos: -1, dur: -1 };
function actualizarBarraScrubber() {
    const dur = duracionTotalSeg > 0 ? duracionTotalSeg : 0;
    const pos = Math.max(0, tiempoActualSeg || 0);
    const pct = dur > 0 ? Math.min(100, Math.max(0, (pos / dur) * 100)) : 0;
    for (const id of ['timeline-live-progress', 'progress-fill', 'mini-progress-fill']) {
        const el = document.getElementById(id);
        if (el) el.style.width = pct.toFixed(2) + '%';
    }
    const sPos = Math.floor(pos);
    const sDur = Math.floor(dur);
    if (sPos === _ultimoSegEscrito.pos && sDur === _ultimoSegEscrito.dur) return;
    _ultimoSegEscrito = { pos: sPos, dur: sDur };
    const dos = (n) => String(n).padStart(2, '0');
    // Cada segundo cambia la posición; la duración casi nunca: un texto igual no se reescribe.
    const poner = (id, texto) => { const el = document.getElementById(id); if (el) textoSiCambia(el, texto); };
    poner('lbl-tiempo-act', dos(Math.floor(sPos / 60)) + ':' + dos(sPos % 60));
    poner('lbl-tiempo-tot', dos(Math.floor(sDur / 60)) + ':' + dos(sDur % 60));
    poner('mini-lbl-tiempo-act', Math.floor(sPos / 60) + ':' + dos(sPos % 60));
    poner('mini-lbl-tiempo-tot', Math.floor(sDur / 60) + ':' + dos(sDur % 60));
}

// --- Traducción ---

async function traducirBloqueGtx(texto) {
    const u = URL_TRADUCTOR_WEB + '/translate_a/single?client=gtx&sl=auto&tl=es&dt=t&q=' + encodeURIComponent(texto);
    const r = await fetch(u);
    if (!r.ok) throw new Error('gtx ' + r.status);
    const d = await r.json();
    if (!Array.isArray(d) || !Array.isArray(d[0])) throw new Error('gtx sin forma');
    return d[0].map((seg) => (Array.isArray(seg) && typeof seg[0] === 'string' ? seg[0] : '')).join('');
}

async function traducirBloqueMyMemory(texto) {
    const u = URL_MYMEMORY_WEB + '/get?q=' + encodeURIComponent(texto) + '&langpair=' + encodeURIComponent('autodetect|es');
    const r = await fetch(u);
    if (!r.ok) throw new Error('mymemory ' + r.status);
    const d = await r.json();
    const t = d && d.responseData && d.responseData.translatedText;
    if (typeof t !== 'string') throw new Error('mymemory sin forma');
    return t;
}

// Traduce las líneas en bloques de 10; un bloque que no se traduce queda como estaba.
async function traducirLineasEnBloques(textos) {
    const salida = [];
    for (let i = 0; i < textos.length; i += LINEAS_POR_BLOQUE_TRADUCCION) {
        const bloque = textos.slice(i, i + LINEAS_POR_BLOQUE_TRADUCCION);
        const unido = bloque.join('\n');
        if (unido.trim() === '') { salida.push(...bloque.map(() => '')); continue; }
        let traducido = null;
        try { traducido = await traducirBloqueGtx(unido); } catch (e) {
            try { traducido = await traducirBloqueMyMemory(unido); } catch (e2) { traducido = null; }
        }
        if (traducido === null) { salida.push(...bloque); continue; }
        const piezas = traducido.split('\n');
        bloque.forEach((src, k) => { const t = (piezas[k] || '').trim(); salida.push(t || src); });
    }
    return salida;
}

async function solicitarTraduccionPista(p) {
    try {
        const original = () => String(p.letra_original || '').trim();
        const esp = String(p.letra_espanol || '');
        if (esp.trim() !== '' && esp !== original() && !esp.includes('MYMEMORY WARNING')) return esp;
        try {
            const r = await fetch(API_BASE + '/api/traducir_letra?id=' + encodeURIComponent(p.id || 0));
            if (r.ok) {
                const d = await r.json();
                if (d && d.exito === true && typeof d.letra_espanol === 'string' && d.letra_espanol.trim() !== '' &&
                    d.letra_espanol !== original()) {
                    p.letra_espanol = d.letra_espanol;
                    actualizarBotonesIdiomaUI();
                    return d.letra_espanol;
                }
            }
        } catch (e) { /* al siguiente método */ }
        if (original() === '') {
            await new Promise((r) => setTimeout(r, 800));
            return original() !== '' ? solicitarTraduccionPista(p) : undefined;
        }
        const partes = original().split('\n').map(partirSelloLinea);
        const traducidas = await traducirLineasEnBloques(partes.map((x) => x.texto));
        const real = traducidas.some((t, i) => t !== '' && t.toLowerCase() !== partes[i].texto.toLowerCase());
        if (!real) { console.log('No se pudo traducir la letra (sin cambios detectados)'); return undefined; }
        const texto = partes.map((x, i) => (x.sello ? x.sello + ' ' + traducidas[i] : traducidas[i])).join('\n');
        p.letra_espanol = texto;
        actualizarBotonesIdiomaUI();
        if (p.id) enviarComando('guardar_traduccion_letra', { id: p.id, letra_espanol: texto });
        return texto;
    } catch (e) {
        console.warn('Error en solicitarTraduccionPista:', e);
        return undefined;
    }
}

// --- Controles de la vista ---

function activarModoOriginalDirecto() {
    modoIdiomaLetra = 'original';
    actualizarBotonesIdiomaUI();
    renderizarVistaLetrasSegunModo();
}

async function activarModoTraducido(modo) {
    modoIdiomaLetra = modo;
    actualizarBotonesIdiomaUI();
    const p = obtenerPistaLetras();
    if (p && !esLetraCompletaEnCache(p.letra_original)) {
        ponerBadgeLetras('lyrics-badge-plain', '#00F0FF', 'DESCARGANDO LETRA ORIGINAL...');
        await cargarLetrasPistaActiva(false);
        return;
    }
    if (p && !(typeof p.letra_espanol === 'string' && p.letra_espanol.trim() !== '')) {
        ponerBadgeLetras('lyrics-badge-plain', '#E5A93C', 'TRADUCIENDO AL ESPAÑOL...');
        await solicitarTraduccionPista(p);
    }
    renderizarVistaLetrasSegunModo();
}
function activarSoloEspanolDirecto() { return activarModoTraducido('espanol'); }
function activarModoBilingueDirecto() { return activarModoTraducido('bilingue'); }

function alternarModoAcordesLetras() {
    modoMostrarAcordes = !modoMostrarAcordes;
    const b = document.getElementById('btn-lyrics-chords');
    if (b) b.classList.toggle('activo', modoMostrarAcordes);
    escribirTexto('lbl-lyrics-chords', modoMostrarAcordes ? 'Acordes: ON' : 'Acordes: OFF');
    if (!modoMostrarAcordes) llamarSiExiste('cerrarPopupAcordeGuitarra');
    renderizarVistaLetrasSegunModo();
}

function ajustarTamanoLetra(delta) {
    tamanoLetraActual = Math.min(4.5, Math.max(1.4, tamanoLetraActual + delta * 0.15));
    document.querySelectorAll('#lyrics-scroll-container .lyrics-verse-item').forEach((el) => {
        el.style.fontSize = tamanoLetraActual.toFixed(2) + 'rem';
    });
}

function alternarPantallaCompletaLetras() {
    if (esPantallaCompletaLetras) { salirPantallaCompletaLetras(); return; }
    esPantallaCompletaLetras = true;
    const v = document.getElementById('view-lyrics');
    if (v) v.classList.add('fullscreen');
    const b = document.getElementById('btn-lyrics-exit-float');
    if (b) b.style.display = 'block';
    try {
        const r = document.documentElement.requestFullscreen && document.documentElement.requestFullscreen();
        if (r && r.catch) r.catch(() => { });
    } catch (e) { /* sin pantalla completa del documento */ }
}

function salirPantallaCompletaLetras() {
    esPantallaCompletaLetras = false;
    const v = document.getElementById('view-lyrics');
    if (v) v.classList.remove('fullscreen');
    const b = document.getElementById('btn-lyrics-exit-float');
    if (b) b.style.display = 'none';
    try {
        if (document.fullscreenElement && document.exitFullscreen) {
            const r = document.exitFullscreen();
            if (r && r.catch) r.catch(() => { });
        }
    } catch (e) { /* ya fuera */ }
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { parsearLrcJs, esLetraCompletaEnCache, limpiarFonemasSinteticos, indiceVersoActivo, partirSelloLinea };
}

// El documento salió de pantalla completa por su cuenta (tecla del navegador o del sistema).
document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && esPantallaCompletaLetras) salirPantallaCompletaLetras();
});
