// Banco de la página: la vista de la biblioteca en Chromium sin pantalla contra
// el servidor de prueba con un catálogo generado de 10.000 temas en 1.000 álbumes.
// Mide el primer dibujo de la vitrina tras la respuesta de "/api/albumes", el
// dibujo completo de la tabla, una pulsación del buscador y la apertura del
// cajón de un álbum. Informa la mediana de varias vueltas junto a su objetivo;
// no falla por lentitud.
//
//   RIDAZER_PAGINA_DOCUMENTO  documento ensamblado por la compilación
//   RIDAZER_BANCO_VUELTAS     vueltas por medida (5 por omisión)
'use strict';
const path = require('path');

const PRUEBAS = path.resolve(__dirname, '..', 'tests', 'pagina');
const comun = require(path.join(PRUEBAS, 'navegador_prueba'));
const { documentoPagina } = require(path.resolve(__dirname, '..', 'tests', 'apoyo', 'ensamblar_pagina'));
const { ServidorSimulado } = require(path.join(PRUEBAS, 'servidor_simulado'));

const ALBUMES = 1000;
const TEMAS_POR_ALBUM = 10;
const VUELTAS = Math.max(1, Number(process.env.RIDAZER_BANCO_VUELTAS) || 5);
const GENEROS = ['Jazz', 'Tango', 'Folk', 'Rock', 'Lounge'];

function catalogo() {
    const albumes = [];
    for (let a = 0; a < ALBUMES; a++) {
        const artista = 'Intérprete ' + Math.floor(a / 4);
        const titulo = 'Álbum ' + a;
        const pistas = [];
        for (let n = 0; n < TEMAS_POR_ALBUM; n++) {
            const id = a * TEMAS_POR_ALBUM + n + 1;
            const s = 120 + (id % 240);
            pistas.push({ id, db_id: id, titulo: 'Canción ' + id, artista, album: titulo,
                ruta_archivo: '/musica/' + a + '/' + n + '.flac', duracion: Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0'),
                duracion_segundos: s, favorito: false, sample_rate: 44100, bits_per_sample: 16, formato: 'FLAC' });
        }
        albumes.push({ id: 'alb-' + a, titulo, artista, anio: 1950 + (a % 70), genero: GENEROS[a % GENEROS.length],
            total_pistas: TEMAS_POR_ALBUM, pistas });
    }
    return { directorio_raiz: '/musica', albumes };
}

function mediana(v) {
    const o = v.slice().sort((a, b) => a - b);
    return o[Math.floor(o.length / 2)];
}

// Marca el momento en que la vitrina recibe sus primeras tarjetas y el cuadro siguiente.
function guionPrimerDibujo() {
    window.__bancoPrimerDibujo = null;
    const observar = () => {
        const grid = document.getElementById('contenedor-albums');
        if (!grid) { requestAnimationFrame(observar); return; }
        const mo = new MutationObserver(() => {
            if (window.__bancoPrimerDibujo !== null || !grid.querySelector('.artist-card, .album-card')) return;
            mo.disconnect();
            requestAnimationFrame(() => { window.__bancoPrimerDibujo = performance.now(); });
        });
        mo.observe(grid, { childList: true });
    };
    document.addEventListener('DOMContentLoaded', observar);
}

async function medirCarga(navegador, url) {
    const contexto = await navegador.newContext(comun.opcionesContexto(false));
    await contexto.route((u) => !u.href.startsWith(url), (r) => r.abort());
    await contexto.addInitScript(guionPrimerDibujo);
    const pagina = await contexto.newPage();
    await pagina.goto(url);
    await pagina.waitForFunction(() => window.__bancoPrimerDibujo !== null, null, { timeout: 60000 });
    const ms = await pagina.evaluate(() => {
        const e = performance.getEntriesByType('resource').find((r) => r.name.includes('/api/albumes'));
        return window.__bancoPrimerDibujo - e.responseEnd;
    });
    return { contexto, pagina, ms };
}

// Las medidas dentro de la página: cada una hasta el cuadro siguiente a su efecto.
async function medirEnPagina(pagina) {
    return pagina.evaluate(async () => {
        const cuadro = () => new Promise((r) => requestAnimationFrame(() => r()));
        const r = {};
        // Tabla: todas las filas en el DOM (se dibuja por lotes).
        cambiarModoBiblioteca('table');
        let t0 = performance.now();
        renderizarTabla();
        const total = bibliotecaPistas.length;
        while (document.getElementById('tbody-pistas').children.length < total) await cuadro();
        await cuadro();
        r.tabla = performance.now() - t0;
        // Una pulsación del buscador (vista de discos, como se escribe al buscar).
        cambiarModoBiblioteca('albums');
        const campo = document.getElementById('filtro-busqueda');
        campo.value = 'cancion 12';
        t0 = performance.now();
        campo.value += '3';
        campo.dispatchEvent(new Event('input', { bubbles: true }));
        await cuadro();
        r.filtro = performance.now() - t0;
        campo.value = '';
        filtrarBiblioteca();
        await cuadro();
        // El cajón de un álbum del medio.
        t0 = performance.now();
        abrirDrawerAlbum(bibliotecaAlbumes[Math.floor(bibliotecaAlbumes.length / 2)]);
        await cuadro();
        r.cajon = performance.now() - t0;
        cerrarDrawerAlbum();
        // La selección variada del lounge sobre 20.000 pistas (media de diez).
        const guardada = bibliotecaPistas;
        bibliotecaPistas = [];
        for (let i = 0; i < 20000; i++) bibliotecaPistas.push({ titulo: 'T' + i, artista: 'Intérprete ' + (i % 1500), album: 'A' + (i % 3000) });
        regenerarSeleccionVariadaSala();
        t0 = performance.now();
        for (let i = 0; i < 10; i++) regenerarSeleccionVariadaSala();
        r.seleccion = (performance.now() - t0) / 10;
        bibliotecaPistas = guardada;
        return r;
    });
}

async function principal() {
    const doc = documentoPagina(process.env.RIDAZER_PAGINA_DOCUMENTO);
    const servidor = await new ServidorSimulado(doc.texto, catalogo()).iniciar();
    const navegador = await comun.lanzarNavegador();
    const medidas = { vitrina: [], tabla: [], filtro: [], cajon: [], seleccion: [] };
    try {
        for (let i = 0; i < VUELTAS; i++) {
            const { contexto, pagina, ms } = await medirCarga(navegador, servidor.url);
            medidas.vitrina.push(ms);
            const r = await medirEnPagina(pagina);
            medidas.tabla.push(r.tabla);
            medidas.filtro.push(r.filtro);
            medidas.cajon.push(r.cajon);
            medidas.seleccion.push(r.seleccion);
            await contexto.close();
        }
    } finally {
        await navegador.close();
        await servidor.detener();
    }
    const filas = [
        ['Vitrina: primer dibujo tras /api/albumes', medidas.vitrina, 1000],
        ['Tabla: 10.000 filas dibujadas', medidas.tabla, 500],
        ['Buscador: una pulsación', medidas.filtro, 100],
        ['Cajón: apertura de un álbum', medidas.cajon, 200],
        ['Lounge: selección variada, 20.000 pistas', medidas.seleccion, 20]
    ];
    console.log('📊 [Banco Página] ' + ALBUMES * TEMAS_POR_ALBUM + ' temas en ' + ALBUMES + ' álbumes, mediana de ' + VUELTAS + ' vueltas');
    for (const [nombre, v, objetivo] of filas) {
        const m = mediana(v);
        console.log('   ' + nombre.padEnd(42) + m.toFixed(1).padStart(8) + ' ms   (objetivo ' + objetivo + ' ms' +
            (m <= objetivo ? ', cumplido)' : ', NO cumplido)'));
    }
}

principal().catch((e) => {
    console.error('❌ [Banco Página] ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
