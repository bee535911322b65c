// Las vistas de letras y del cancionero en Chromium contra el programa de
// verdad: la biblioteca de FLAC de programa_real.js con un ".lrc" junto a una
// pista. Todo servicio web de fuera (letras, traductores) apunta a un servidor
// de mentira del bucle local que levanta la prueba; el traductor de mentira
// antepone "ES " a cada línea.
//
//   RIDAZER_BINARIO           el ejecutable compilado
//   RIDAZER_FFMPEG            la orden ffmpeg
//   RIDAZER_PAGINA_CAPTURAS   carpeta de las capturas
'use strict';
const { test, describe, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const comun = require('./navegador_prueba');
const { prepararPruebaPrograma } = require('./programa_real');

const PLAZO_MS = 30000;

const SERVICIOS = ['LRCLIB', 'LETRAS_TEXTO', 'TRADUCTOR', 'MYMEMORY', 'ITUNES', 'DEEZER', 'MUSICBRAINZ', 'COVERART',
    'WIKIPEDIA_ES', 'WIKIPEDIA_EN'];
// Los versos del ".lrc" de "Viento del Sur" (fuera de orden a propósito).
const LRC = '[00:06.00] Baja el viento por la piedra\n[00:01.00] Sube el humo del fogón\n' +
    '[00:11.00] Y la tarde se hace lenta\n[00:16.00]\n[00:21.00] Vuelve el río a su canción\n';

let simulado;
let urlSimulado;
const consultasSimulado = [];
const esperarQue = (condicion, descripcion, plazo = PLAZO_MS) => comun.esperarQue(condicion, descripcion, plazo, 100);

// El traductor de mentira: gtx ("translate_a/single") y MyMemory ("/get"); lo demás, 404.
function traducir(q) { return q.split('\n').map((l) => (l.trim() ? 'ES ' + l.trim() : '')).join('\n'); }
function responderSimulado(req, res) {
    const u = new URL(req.url, 'http://127.0.0.1');
    consultasSimulado.push(u.pathname + u.search);
    const q = u.searchParams.get('q');
    res.setHeader('Content-Type', 'application/json');
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (u.pathname === '/translate_a/single' && q !== null) {
        res.end(JSON.stringify([[[traducir(q), q, null, null, 1]], null, 'en']));
    } else if (u.pathname === '/get' && q !== null) {
        res.end(JSON.stringify({ responseData: { translatedText: traducir(q) } }));
    } else {
        res.statusCode = 404;
        res.end('{}');
    }
}

// El programa habla con el traductor de mentira; "Viento del Sur" tiene su ".lrc".
const prueba = prepararPruebaPrograma({
    preparar: async (programa, ffmpeg) => {
        simulado = http.createServer(responderSimulado);
        await new Promise((r) => simulado.listen(0, '127.0.0.1', r));
        urlSimulado = 'http://127.0.0.1:' + simulado.address().port;
        programa.entornoExtra = Object.fromEntries(SERVICIOS.map((s) => ['RIDAZER_URL_' + s, urlSimulado]));
        const pistas = programa.crearBiblioteca(ffmpeg);
        const viento = pistas.find((p) => p.titulo === 'Viento del Sur');
        fs.writeFileSync(viento.ruta.replace(/\.flac$/, '.lrc'), LRC);
    }
});
const { falta: FALTA, capturas: CAPTURAS } = prueba;
after(() => { if (simulado) simulado.close(); });

async function abrirPagina({ movil = false } = {}) {
    const dialogos = [];
    const peticionesLetra = [];
    const abierta = await prueba.abrirPagina({ movil, escala: 2, permitir: [urlSimulado], contexto: { acceptDownloads: true },
        antes: (contexto, pagina) => {
            pagina.on('dialog', (d) => { dialogos.push(d.message()); d.accept().catch(() => {}); });
            pagina.on('request', (r) => { if (r.url().includes('/api/letra?')) peticionesLetra.push(r.url()); });
        } });
    return { ...abierta, dialogos, peticionesLetra };
}

async function tocarYAbrirLetras(pagina, titulo) {
    await pagina.evaluate((t) => {
        conmutarVista('lyrics');
        seleccionarPista(bibliotecaPistas.findIndex((p) => p.titulo === t));
    }, titulo);
}

const textos = (pagina, selector) => pagina.$$eval(selector, (els) => els.map((e) => e.textContent));

describe('la vista de letras servida por el programa', { skip: FALTA || false }, () => {
    test('el .lrc de al lado: versos en orden, verso activo con la posición, clic que salta, modos, acordes, tamaños, pantalla completa', async () => {
        const { pagina, errores } = await abrirPagina();
        await tocarYAbrirLetras(pagina, 'Viento del Sur');
        await pagina.waitForSelector('#lyric-line-0', { timeout: PLAZO_MS });
        assert.equal(await pagina.textContent('#lyrics-lbl-titulo'), 'Viento del Sur');
        assert.deepEqual((await textos(pagina, '.lyrics-verse-item .lyrics-main-verse')).slice(0, 5), [
            'Sube el humo del fogón', 'Baja el viento por la piedra', 'Y la tarde se hace lenta',
            '— 🎵 Interludio Instrumental 🎵 —', 'Vuelve el río a su canción']);
        assert.equal(await pagina.locator('#lyric-line-3.instrumental').count(), 1);
        // Bilingüe con el traductor de mentira (del back end o de la página).
        await esperarQue(async () => (await textos(pagina, '.lyrics-subtext-translation')).includes('ES Sube el humo del fogón'),
            'la traducción bajo cada verso');
        assert.match(await pagina.textContent('#lyrics-badge-status'), /LETRA BILINGÜE \(ORIG \+ ESP\)/);

        // El verso activo sigue a la telemetría mientras la pista suena.
        await esperarQue(async () => {
            const t = await prueba.programa.telemetria();
            return t.reproduciendo === true && t.tiempo >= 1.2;
        }, 'la pista suena pasado el primer verso');
        await esperarQue(() => pagina.evaluate(() => versoActivoIdx >= 0 &&
            document.getElementById('lyric-line-' + versoActivoIdx).classList.contains('active')), 'un verso activo');
        await comun.dormir(400);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'letras_bilingue.png') });

        // Clic en el cuarto verso (11 s): "seek" y la posición se mueve allí.
        await pagina.click('#lyric-line-2');
        await esperarQue(async () => (await prueba.programa.telemetria()).tiempo >= 10.9, 'la posición salta a 11 s');
        await esperarQue(() => pagina.evaluate(() => versoActivoIdx >= 2), 'el verso pulsado activo');
        assert.equal(await pagina.locator('#lyric-line-0.past').count(), 1);
        await prueba.programa.comando({ pause: true });

        // Sólo español y original.
        await pagina.click('#btn-lang-es');
        await esperarQue(async () => (await textos(pagina, '#lyric-line-0 .lyrics-main-verse'))[0] === 'ES Sube el humo del fogón',
            'la letra en español');
        assert.match(await pagina.textContent('#lyrics-badge-status'), /LETRA SOLO ESPAÑOL \(SINCRONIZADA\)/);
        await pagina.click('#btn-lang-orig');
        assert.equal(await pagina.textContent('#lyric-line-0 .lyrics-main-verse'), 'Sube el humo del fogón');
        assert.equal(await pagina.locator('.lyrics-subtext-translation').count(), 0);
        assert.match(await pagina.textContent('#lyrics-badge-status'), /LRCLIB SINCRONIZADA/);

        // Acordes apagados, tamaños (con tope) y vuelta al tamaño de la hoja al redibujar.
        await pagina.click('#btn-lyrics-chords');
        assert.equal(await pagina.textContent('#lbl-lyrics-chords'), 'Acordes: OFF');
        assert.equal(await pagina.locator('#lyrics-scroll-container .lacuerda-chord-line, .lacuerda-intro-banner').count(), 0);
        for (let i = 0; i < 12; i++) await pagina.click('#btn-lyrics-mas');
        assert.equal(await pagina.evaluate(() => document.getElementById('lyric-line-0').style.fontSize), '4.5rem');
        await pagina.click('#btn-lyrics-menos');
        assert.equal(await pagina.evaluate(() => document.getElementById('lyric-line-0').style.fontSize), '4.2rem');
        await pagina.click('#btn-lyrics-chords');
        assert.equal(await pagina.evaluate(() => getComputedStyle(document.getElementById('lyric-line-0')).fontSize), '34.4px');

        // Pantalla completa y Escape.
        await pagina.click('#btn-lyrics-fullscreen');
        assert.equal(await pagina.evaluate(() => document.getElementById('view-lyrics').classList.contains('fullscreen')), true);
        assert.equal(await pagina.isVisible('#btn-lyrics-exit-float'), true);
        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.evaluate(() => document.getElementById('view-lyrics').classList.contains('fullscreen')), false);
        assert.equal(await pagina.isVisible('#btn-lyrics-exit-float'), false);
        assert.deepEqual(errores, []);
    });

    test('sin letra en ningún sitio: la guía; una letra vacía se pide como mucho dos veces', async () => {
        const { pagina, errores, peticionesLetra } = await abrirPagina();
        await tocarYAbrirLetras(pagina, 'Cerro Otto');
        await esperarQue(async () => (await pagina.locator('#lyrics-scroll-container .lyrics-verse-item').count()) > 0,
            'la guía de la pista');
        assert.equal(await pagina.locator('#lyrics-empty-state').count(), 0);
        const guia = (await textos(pagina, '#lyrics-scroll-container .lyrics-main-verse')).join('\n');
        assert.ok(guia.length > 0);
        await prueba.programa.comando({ pause: true });

        // Una pista cuya letra guardada está vacía: una carga forzada y nada más.
        peticionesLetra.length = 0;
        await pagina.evaluate(() => {
            pistaActivaGlobal = { id: 0, titulo: 'Inexistente', artista: 'Nadie', letra_original: '' };
            cargarLetrasPistaActiva();
        });
        await comun.dormir(2500);
        assert.ok(peticionesLetra.length >= 1 && peticionesLetra.length <= 2, 'peticiones: ' + peticionesLetra.length);
        assert.deepEqual(errores, []);
    });
});

describe('el cancionero y su editor', { skip: FALTA || false }, () => {
    test('guardar, filtrar, borrar, deshacer, marcar tiempos al vuelo; el marcado se ve como texto', async () => {
        const { pagina, errores } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('lyrics'));
        await pagina.click('#btn-musico-editor');
        await pagina.waitForSelector('#musico-panel-editor', { state: 'visible' });
        assert.equal(await pagina.locator('#paleta-rapida-acordes-editor button').count(), 19);
        await pagina.click('text=+ Nuevo');
        await pagina.fill('#editor-inp-titulo', 'Luna de Prueba');
        await pagina.fill('#editor-inp-artista', 'Ana');
        const cuerpo = 'Am      G\nLa <b>luna</b> sale tarde\nC       F\nsobre el techo del galpón';
        await pagina.fill('#editor-textarea-contenido', cuerpo);
        assert.deepEqual(await textos(pagina, '#editor-preview-lacuerda .lacuerda-chord-line'), ['Am      G', 'C       F']);
        assert.equal(await pagina.locator('#editor-preview-lacuerda b').count(), 0);
        assert.ok((await textos(pagina, '#editor-preview-lacuerda .lyrics-main-verse')).includes('La <b>luna</b> sale tarde'));
        await pagina.click('#btn-editor-guardar');
        await esperarQue(async () => (await textos(pagina, '#lista-cancionero-items .cancionero-item-titulo')).includes('Luna de Prueba'),
            'la hoja en la lista');
        const lista = await (await fetch(prueba.programa.url + 'api/cancionero')).json();
        const hoja = lista.canciones.find((c) => c.titulo === 'Luna de Prueba');
        assert.ok(hoja, 'la hoja en /api/cancionero');
        const carpeta = (await (await fetch(prueba.programa.url + 'api/cancionero/carpeta')).json()).ruta;
        const archivos = fs.readdirSync(path.resolve(prueba.programa.trabajo, carpeta));
        assert.ok(archivos.some((a) => fs.readFileSync(path.join(path.resolve(prueba.programa.trabajo, carpeta), a), 'utf8')
            .includes('sobre el techo del galpón')), 'el archivo en la carpeta: ' + archivos.join(', '));
        await pagina.screenshot({ path: path.join(CAPTURAS, 'cancionero_editor.png') });

        // El selector rápido muestra la hoja en la vista de letras, con "<b>" como texto.
        await pagina.click('#musico-panel-editor >> text=✕ Cerrar [ESC]');
        await pagina.selectOption('#select-cancionero-rapido', String(hoja.id));
        await esperarQue(async () => (await textos(pagina, '#lyrics-scroll-container .lyrics-main-verse')).includes('La <b>luna</b> sale tarde'),
            'la hoja en la vista de letras');
        assert.equal(await pagina.locator('#lyrics-scroll-container b').count(), 0);
        assert.equal(await pagina.textContent('#lyrics-lbl-titulo'), 'Luna de Prueba');
        // El motor sigue con la pista de la prueba anterior: varios sondeos después
        // la hoja elegida sigue en pantalla.
        await comun.dormir(1500);
        assert.equal(await pagina.textContent('#lyrics-lbl-titulo'), 'Luna de Prueba');
        // Cuando el motor pasa a otra pista (la elige otro cliente), la vista la sigue.
        const lago = await pagina.evaluate(() => {
            const i = bibliotecaPistas.findIndex((p) => p.titulo === 'Lago Gutiérrez');
            const x = bibliotecaPistas[i];
            return { indice: i, id: x.db_id !== undefined ? x.db_id : x.id, ruta: x.ruta_archivo };
        });
        await prueba.programa.comando({ track: true, ...lago });
        await esperarQue(async () => (await pagina.textContent('#lyrics-lbl-titulo')) === 'Lago Gutiérrez', 'la pista nueva del motor');
        await prueba.programa.comando({ pause: true });

        // Deshacer y rehacer.
        await pagina.click('#btn-musico-editor');
        const area = pagina.locator('#editor-textarea-contenido');
        await area.fill('uno');
        await comun.dormir(400);
        await area.fill('uno dos');
        await comun.dormir(400);
        await area.focus();
        await pagina.keyboard.press('Control+z');
        assert.equal(await area.inputValue(), 'uno');
        await pagina.keyboard.press('Control+Shift+z');
        assert.equal(await area.inputValue(), 'uno dos');

        // Tap Sync: el tiempo que suena en la primera línea.
        await area.fill('primera línea\n\nsegunda línea');
        await pagina.evaluate(() => seleccionarPista(bibliotecaPistas.findIndex((p) => p.titulo === 'Tango Largo')));
        await pagina.evaluate(() => conmutarVista('lyrics'));
        await esperarQue(async () => (await prueba.programa.telemetria()).tiempo >= 1.0, 'la pista suena');
        await pagina.click('#btn-editor-sync-vivo');
        assert.equal(await pagina.isVisible('#editor-sync-hud'), true);
        assert.match(await pagina.textContent('#editor-sync-linea-actual'), /^Línea 1\/3: "primera línea"$/);
        await esperarQue(() => pagina.evaluate(() => tiempoActualSeg >= 1.0), 'la posición en la página');
        await pagina.keyboard.press('Space');
        const sellada = (await area.inputValue()).split('\n');
        const m = /^\[00:(\d\d)\.\d\d\] primera línea$/.exec(sellada[0]);
        assert.ok(m && Number(m[1]) >= 1, sellada[0]);
        assert.match(await pagina.textContent('#editor-sync-linea-actual'), /^Línea 3\/3: "segunda línea"$/);
        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.isVisible('#editor-sync-hud'), false);
        await prueba.programa.comando({ pause: true });

        // Filtro y borrado (sin tocar lo que se edita).
        await pagina.fill('#input-buscar-cancionero', 'zzz');
        assert.equal(await pagina.locator('#lista-cancionero-items .cancionero-item').count(), 0);
        await pagina.fill('#input-buscar-cancionero', 'LUNA');
        assert.equal(await pagina.locator('#lista-cancionero-items .cancionero-item').count(), 1);
        await pagina.click('#lista-cancionero-items .cancionero-item-borrar');
        await esperarQue(async () => (await pagina.locator('#lista-cancionero-items .cancionero-item').count()) === 0, 'el borrado');
        const despues = await (await fetch(prueba.programa.url + 'api/cancionero')).json();
        assert.equal(despues.canciones.some((c) => c.titulo === 'Luna de Prueba'), false);
        assert.deepEqual(errores, []);
    });

    test('importar .txt, .docx y .pdf; exportar; carpeta y reescaneo en los ajustes', async () => {
        const { pagina, errores, dialogos } = await abrirPagina();
        await pagina.evaluate(() => conmutarVista('lyrics'));
        await pagina.click('#btn-musico-editor');
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ridazer-importar-'));
        try {
            const txt = path.join(dir, 'Ana - Luna - Live.txt');
            fs.writeFileSync(txt, 'Am  F\nversos de texto\n');
            await pagina.setInputFiles('#input-file-cancionero', txt);
            await esperarQue(async () => (await pagina.inputValue('#editor-textarea-contenido')) === 'Am  F\nversos de texto\n', 'el .txt');
            assert.equal(await pagina.inputValue('#editor-inp-artista'), 'Ana');
            assert.equal(await pagina.inputValue('#editor-inp-titulo'), 'Luna - Live');

            const docx = path.join(dir, 'Beto - Palabra.docx');
            fs.writeFileSync(docx, zipConDocumento('<w:document xmlns:w="x"><w:body><w:p><w:r><w:t>Hola </w:t></w:r>' +
                '<w:r><w:t>mundo</w:t></w:r></w:p><w:p><w:r><w:t>segunda</w:t></w:r></w:p></w:body></w:document>'));
            await pagina.setInputFiles('#input-file-cancionero', docx);
            await esperarQue(async () => (await pagina.inputValue('#editor-textarea-contenido')) === 'Hola mundo\nsegunda', 'el .docx');

            const pdf = path.join(dir, 'Luna.pdf');
            fs.writeFileSync(pdf, pdfConTexto(['Primera del PDF', 'Segunda del PDF']));
            await pagina.setInputFiles('#input-file-cancionero', pdf);
            await esperarQue(async () => (await pagina.inputValue('#editor-textarea-contenido')) === 'Primera del PDF\nSegunda del PDF', 'el .pdf');
            assert.equal(await pagina.inputValue('#editor-inp-titulo'), 'Luna');
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }

        // Exportar con los campos vacíos.
        await pagina.fill('#editor-inp-titulo', '');
        await pagina.fill('#editor-inp-artista', '');
        const [descarga] = await Promise.all([pagina.waitForEvent('download'), pagina.click('text=💾 Exportar .TXT')]);
        assert.equal(descarga.suggestedFilename(), 'Artista - Arreglo_DoZevovav.txt');
        const contenido = fs.readFileSync(await descarga.path(), 'utf8');
        assert.equal(contenido, 'Artista - Arreglo_DoZevovav\n' + '='.repeat(36) + '\n\nPrimera del PDF\nSegunda del PDF');
        await pagina.click('#musico-panel-editor >> text=✕ Cerrar [ESC]');

        // La carpeta del cancionero en los ajustes y el reescaneo con sus cuentas.
        const ruta = (await (await fetch(prueba.programa.url + 'api/cancionero/carpeta')).json()).ruta;
        const carpeta = path.resolve(prueba.programa.trabajo, ruta);
        fs.mkdirSync(carpeta, { recursive: true });
        fs.writeFileSync(path.join(carpeta, 'Coro - Nueva.md'), '# Nueva\nC  G\nuna hoja del disco\nAm F\notra');
        await pagina.evaluate(() => { abrirModalConfiguracion(); cambiarPestanaConfig('biblioteca'); });
        await esperarQue(async () => (await pagina.inputValue('#cfg-input-ruta-cancionero')) === ruta, 'la carpeta en el campo');
        await pagina.click('text=🔄 Absorber y Escanear');
        await esperarQue(() => dialogos.some((d) => d.startsWith('🎼 Cancionero Sincronizado:\n')), 'el aviso del reescaneo');
        assert.match(dialogos.find((d) => d.startsWith('🎼')), /^🎼 Cancionero Sincronizado:\n\d+ archivos escaneados \(\d+ nuevas, \d+ actualizadas\)\.$/);
        await esperarQue(async () => Number(await pagina.textContent('#cfg-num-canciones')) >= 1, 'la cuenta de hojas');
        assert.deepEqual(errores, []);
    });

    test('capturas del editor abierto y de la letra bilingüe en el teléfono', async () => {
        const { pagina, errores } = await abrirPagina({ movil: true });
        await tocarYAbrirLetras(pagina, 'Viento del Sur');
        await pagina.waitForSelector('#lyric-line-0', { timeout: PLAZO_MS });
        await esperarQue(async () => (await pagina.locator('.lyrics-subtext-translation').count()) > 0, 'la traducción');
        await comun.dormir(500);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'letras_bilingue_telefono.png') });
        await prueba.programa.comando({ pause: true });
        await pagina.evaluate(() => { abrirEditorCanciones(); nuevaCancionEnEditor(); });
        await comun.dormir(300);
        await pagina.screenshot({ path: path.join(CAPTURAS, 'cancionero_editor_telefono.png') });
        assert.deepEqual(errores, []);
    });
});

// Un .docx mínimo: una sola entrada "word/document.xml" comprimida (deflate).
function zipConDocumento(xml) {
    const nombre = Buffer.from('word/document.xml');
    const datos = zlib.deflateRawSync(Buffer.from(xml, 'utf8'));
    const cab = Buffer.alloc(30);
    cab.writeUInt32LE(0x04034b50, 0);
    cab.writeUInt16LE(20, 4);
    cab.writeUInt16LE(8, 8);
    cab.writeUInt32LE(datos.length, 18);
    cab.writeUInt32LE(Buffer.byteLength(xml), 22);
    cab.writeUInt16LE(nombre.length, 26);
    return Buffer.concat([cab, nombre, datos]);
}

// Un PDF mínimo con un flujo de contenido comprimido (zlib) y dos Tj.
function pdfConTexto(lineas) {
    const contenido = 'BT /F1 12 Tf ' + lineas.map((l, i) => '72 ' + (700 - i * 20) + ' Td (' + l + ') Tj').join(' ') + ' ET';
    const flujo = zlib.deflateSync(Buffer.from(contenido, 'latin1'));
    return Buffer.concat([
        Buffer.from('%PDF-1.4\n1 0 obj << /Length ' + flujo.length + ' /Filter /FlateDecode >>\nstream\n', 'latin1'),
        flujo, Buffer.from('\nendstream\nendobj\n%%EOF\n', 'latin1')]);
}
