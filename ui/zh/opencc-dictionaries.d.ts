// The dictionary modules of opencc-js: each the default export of one string in OpenCC's text form.
declare module "opencc-js/dict/*" {
  const dictionary: string;
  export default dictionary;
}
