// Ensambla la plantilla de la página en un solo documento, como el paso de
// compilación: cada línea <link rel="stylesheet" href="estilos/X.css"> se cambia
// por un <style> con la hoja y cada <script src="guiones/X.js"></script> por un
// <script> con el guion.
'use strict';
const fs = require('fs');
const path = require('path');

const RAIZ = path.resolve(__dirname, '..', '..');
const DIR_INTERFAZ = path.join(RAIZ, 'interfaz_escritorio');
const PLANTILLA = path.join(DIR_INTERFAZ, 'pagina.html');

const RE_HOJA = /^(\s*)<link rel="stylesheet" href="(estilos\/[A-Za-z0-9_\-]+\.css)">\s*$/;
const RE_GUION = /^(\s*)<script src="(guiones\/[A-Za-z0-9_\-]+\.js)"><\/script>\s*$/;

function ensamblarPagina() {
    const lineas = fs.readFileSync(PLANTILLA, 'utf8').split('\n');
    const salida = lineas.map((linea) => {
        let m = RE_HOJA.exec(linea);
        if (m) {
            const css = fs.readFileSync(path.join(DIR_INTERFAZ, m[2]), 'utf8');
            if (/<\/style/i.test(css)) throw new Error(m[2] + ' contiene </style');
            return m[1] + '<style>\n' + css + '\n' + m[1] + '</style>';
        }
        m = RE_GUION.exec(linea);
        if (m) {
            const js = fs.readFileSync(path.join(DIR_INTERFAZ, m[2]), 'utf8');
            if (/<\/script/i.test(js)) throw new Error(m[2] + ' contiene </script');
            return m[1] + '<script>\n' + js + '\n' + m[1] + '</script>';
        }
        return linea;
    });
    return salida.join('\n');
}

// Las fuentes de la página: la plantilla, las hojas y los guiones.
function fuentesPagina() {
    const lista = [PLANTILLA];
    for (const sub of ['estilos', 'guiones']) {
        const dir = path.join(DIR_INTERFAZ, sub);
        if (!fs.existsSync(dir)) continue;
        for (const f of fs.readdirSync(dir)) lista.push(path.join(dir, f));
    }
    return lista;
}

// El documento ensamblado por la compilación si está al día con las fuentes;
// si no, el que se ensambla aquí.
function documentoPagina(rutaCompilada) {
    if (rutaCompilada && fs.existsSync(rutaCompilada)) {
        const t = fs.statSync(rutaCompilada).mtimeMs;
        if (fuentesPagina().every((f) => fs.statSync(f).mtimeMs <= t)) {
            return { texto: fs.readFileSync(rutaCompilada, 'utf8'), origen: rutaCompilada };
        }
    }
    return { texto: ensamblarPagina(), origen: 'ensamblado por la prueba' };
}

module.exports = { ensamblarPagina, documentoPagina, DIR_INTERFAZ };

if (require.main === module) {
    const destino = process.argv[2];
    const doc = ensamblarPagina();
    if (destino) fs.writeFileSync(destino, doc);
    else process.stdout.write(doc);
}
